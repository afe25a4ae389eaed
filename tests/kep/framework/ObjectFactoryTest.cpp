// The object factory: registration by class id, creation of plain, aggregated and persistent
// objects, categories and the class-object enumerator.
#include <gtest/gtest.h>

#include <string>

#include "FrameworkTestSupport.h"
#include "platform/Enumerator.h"

// The stream and persistence interfaces belong to the document framework library above this one;
// these minimal forms stand in for them here.
struct IBinInStream : IUnknown {
  static constexpr IID kIid{0x728E63BB, 0xE12E, 0x4109, {0xA3, 0x4E, 0x7E, 0x1A, 0xA6, 0x1B, 0x37, 0x26}};
  // Reads one 32-bit number; the HRESULT reports failure.
  virtual HRESULT ReadLong(std::int32_t* value) = 0;

 protected:
  ~IBinInStream() = default;
};
struct IPersistObject : IUnknown {
  static constexpr IID kIid{0x4F631E17, 0xCB46, 0x4CD8, {0x83, 0x0C, 0xD6, 0x84, 0x64, 0xB6, 0x0E, 0x49}};
  // CreateObject calls Load on the new instance with the caller's stream, as the persistence test
  // shows.
  virtual HRESULT Load(IBinInStream* stream) = 0;

 protected:
  ~IPersistObject() = default;
};

namespace rwtest {
namespace {

// A stream that hands out one number, or fails.
class NumberStream : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IBinInStream {
 public:
  // When set to fail, it returns E_FAIL without writing to value. Otherwise it writes the fixed
  // number and succeeds.
  HRESULT ReadLong(std::int32_t* value) override {
    if (mFail) return E_FAIL;
    *value = mValue;
    return S_OK;
  }

 protected:
  NumberStream(std::int32_t value, bool fail) : mValue(value), mFail(fail) {}
  ~NumberStream() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<NumberStream, IBinInStream>(); }

 private:
  std::int32_t mValue;
  bool mFail;
};

// Persistent component whose Load copies the stream's number into mValue, which Value then
// reports. sLive counts instances so the test can show that a failed load leaves none behind.
class StoredThing : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IPersistObject, public IThing {
 public:
  static constexpr KEPId kClassId = 0x7F020030;
  static inline int sLive = 0;
  HRESULT Load(IBinInStream* stream) override { return stream->ReadLong(&mValue); }
  int Value() override { return mValue; }

 protected:
  StoredThing() { ++sLive; }
  ~StoredThing() { --sLive; }
  static auto InterfaceMap() { return rw::InterfaceMapOf<StoredThing, IPersistObject, IThing>(); }

 private:
  std::int32_t mValue = 0;
};

// A class object with a category GUID and no way to create instances.
class CategorisedClass : public KEPClassObjectBase<IKEPClassObject> {
 protected:
  // Passes the category pointer, which may be null, to the base. This class offers no way to
  // create instances, so CreateInstance through it fails.
  CategorisedClass(KEPId id, const GUID* category)
      : KEPClassObjectBase(id, KEP::String("categorised"), category) {}
  ~CategorisedClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CategorisedClass, IKEPClassObject>(); }
};

// Category for the enumeration test, which also passes a copy to show categories are matched by
// value and not by address.
constexpr GUID kFixtureCategory{0x11112222, 0x3333, 0x4444, {5, 5, 6, 6, 7, 7, 8, 8}};

// Creates class object C and returns it as IKEPClassObject. The returned ComPtr holds its only
// reference, so CountOf gives 1 before registration and 2 after.
template <class C, class... Args>
rw::ComPtr<IKEPClassObject> MakeClass(Args&&... args) {
  return rw::ComPtr<IKEPClassObject>(rw::ComObject<C>::Create(std::forward<Args>(args)...));
}

// Returns 0 when GetClassId leaves the id unwritten.
KEPId ClassIdOf(IKEPClassObject* classObject) {
  KEPId id = 0;
  classObject->GetClassId(&id);
  return id;
}

// An outer object that aggregates the component of class Id and answers its IThing through it.
class Outer : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IUnknown {
 public:
  // Passes this object as the outer unknown and keeps the created inner object in mInner. It fails
  // with the factory's code when the class cannot be aggregated.
  HRESULT Aggregate(IObjectFactory* factory, KEPId classId) {
    return factory->CreateInstance(static_cast<IUnknown*>(this), classId, IID_IUnknown,
                                   rw::GetterAddRefs(mInner));
  }
  rw::ComPtr<IUnknown> mInner;

 protected:
  Outer() = default;
  ~Outer() = default;
  // IUnknown is answered by Outer itself, while IThing requests go to mInner. IThing is therefore
  // available only after Aggregate has succeeded.
  static auto InterfaceMap() {
    static constexpr rw::InterfaceEntry<Outer> kMap[] = {
        rw::InterfaceEntryOf<Outer, IUnknown>(), rw::AggregateEntryOf<Outer, IThing, &Outer::mInner>()};
    return std::span<const rw::InterfaceEntry<Outer>>(kMap);
  }
};

// Every test runs against the framework's factory and against a stand-alone KEPCore::CObjectFactory
// (the parameter), which behave alike.
class ObjectFactory : public FrameworkTest, public ::testing::WithParamInterface<bool> {
 protected:
  // ClearObjectFactory empties the framework's factory so each test sees only what it registers.
  // With the parameter set to true, a separate CObjectFactory is created and used instead.
  void SetUp() override {
    FrameworkTest::SetUp();
    KEPCore::ClearObjectFactory();  // only what each test registers
    if (GetParam()) mStandAlone = rw::ComObject<KEPCore::CObjectFactory>::Create();
  }
  void TearDown() override {
    mStandAlone = nullptr;
    FrameworkTest::TearDown();
  }
  // Hides FrameworkTest::Factory so every test body reaches whichever factory the parameter chose.
  IObjectFactory* Factory() { return mStandAlone ? mStandAlone.get() : FrameworkTest::Factory(); }

  rw::ComPtr<IObjectFactory> mStandAlone;
};

// Names the two instantiations "StandAlone" and "Framework" so each test is reported twice under
// readable names.
INSTANTIATE_TEST_SUITE_P(Factories, ObjectFactory, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "StandAlone" : "Framework");
});

// The second registration of a class id is refused with E_FAIL and takes no reference, so the
// count stays 1. A null class object is also refused, and the first class object stays the one
// found.
TEST_P(ObjectFactory, ASecondRegistrationOfAClassIdKeepsTheFirst) {
  rw::ComPtr<IKEPClassObject> first = MakeClass<KEPClass<BasicThing<0x80000008, 1>>>();
  rw::ComPtr<IKEPClassObject> second = MakeClass<KEPClass<BasicThing<0x80000008, 2>>>();
  EXPECT_EQ(Factory()->RegisterClassObject(first.get()), S_OK);
  EXPECT_EQ(CountOf(second.get()), 1u);
  EXPECT_EQ(Factory()->RegisterClassObject(second.get()), E_FAIL);
  EXPECT_EQ(CountOf(second.get()), 1u);
  EXPECT_EQ(Factory()->RegisterClassObject(nullptr), E_FAIL);
  rw::ComPtr<IKEPClassObject> found;
  ASSERT_EQ(Factory()->GetClassObject(0x80000008, IKEPClassObject::kIid, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), first.get());
}

// Registration adds one reference, giving a count of 2. An unknown id gives E_FAIL and writes null
// over the value 1. Clear releases the class object, after which both lookup and GetCategoryIndex
// fail.
TEST_P(ObjectFactory, UnknownClassIdsAndClearedRegistrationsFail) {
  rw::ComPtr<IKEPClassObject> classObject = MakeClass<KEPClass<BasicThing<0x7F020001>>>();
  Factory()->RegisterClassObject(classObject.get());
  EXPECT_EQ(CountOf(classObject.get()), 2u);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->GetClassObject(0x7F0200FF, IKEPClassObject::kIid, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Factory()->Clear(), S_OK);
  EXPECT_EQ(CountOf(classObject.get()), 1u);
  EXPECT_EQ(Factory()->GetClassObject(0x7F020001, IKEPClassObject::kIid, &out), E_FAIL);
  std::int32_t index = 0;
  EXPECT_EQ(Factory()->GetCategoryIndex(0x7F020001, &index), E_FAIL);
  EXPECT_EQ(Factory()->Unsupported1(), E_NOTIMPL);
  EXPECT_EQ(Factory()->Unsupported2(), E_NOTIMPL);
}

// Each CreateInstance makes a new object whose only reference belongs to the caller. A plain
// KEPClass refuses an outer object with E_FAIL, and asking for an interface the class lacks gives
// E_NOINTERFACE. Live staying 0 shows that failed creations free what they built.
TEST_P(ObjectFactory, CreatesPlainInstancesThatCannotBeAggregated) {
  using Plain = BasicThing<0x8000001E>;
  Factory()->RegisterClassObject(MakeClass<KEPClass<Plain>>().get());
  rw::ComPtr<IThing> a, b;
  ASSERT_EQ(Factory()->CreateInstance(nullptr, Plain::kClassId, IThing::kIid, rw::GetterAddRefs(a)), S_OK);
  ASSERT_EQ(Factory()->CreateInstance(nullptr, Plain::kClassId, IThing::kIid, rw::GetterAddRefs(b)), S_OK);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(CountOf(a.get()), 1u);
  a = b = nullptr;
  EXPECT_EQ(Plain::Live(), 0);

  rw::ComPtr<IUnknown> outer = rw::ComObject<Outer>::Create();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(outer.get(), Plain::kClassId, IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Factory()->CreateInstance(nullptr, Plain::kClassId, IObjectFactory::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(Plain::Live(), 0);  // nothing left alive by the failed creation
  EXPECT_EQ(Factory()->CreateInstance(nullptr, 0x7F0200FF, IThing::kIid, &out), E_FAIL);
}

// An aggregatable class works only inside an outer object. Value returns the low 16 bits of the id
// 0x80000023, which is 0x23.
TEST_P(ObjectFactory, CreatesAggregatedInstancesOnlyInsideAnOuterObject) {
  using Inner = BasicThing<0x80000023>;
  Factory()->RegisterClassObject(MakeClass<KEPAggregatableClass<Inner>>().get());
  const long locks = rw::ModuleLockCount();
  {
    rw::ComPtr<Outer> outer = rw::ComObject<Outer>::Create();
    ASSERT_EQ(outer->Aggregate(Factory(), Inner::kClassId), S_OK);
    EXPECT_EQ(Inner::Live(), 1);
    rw::ComPtr<IThing> thing = outer.As<IThing>();
    ASSERT_TRUE(thing);
    EXPECT_EQ(thing->Value(), 0x23);
    // The inner object's interfaces count on the outer object and answer its identity.
    EXPECT_EQ(thing.As<IUnknown>().get(), static_cast<IUnknown*>(outer.get()));
    // Count 2: the outer ComPtr and the IThing, since the inner object counts on the outer one.
    // When the scope ends, both objects are freed and the module lock count returns to its start.
    EXPECT_EQ(CountOf(outer.get()), 2u);
  }
  EXPECT_EQ(Inner::Live(), 0);
  EXPECT_EQ(rw::ModuleLockCount(), locks);

  void* out = reinterpret_cast<void*>(1);
  // Without an outer object the aggregatable class refuses creation, writes null to out and leaves
  // no instance alive.
  EXPECT_EQ(Factory()->CreateInstance(nullptr, Inner::kClassId, IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Inner::Live(), 0);
}

TEST_P(ObjectFactory, ClassObjectsReportIdNameAndNoCategory) {
  using Plain = BasicThing<0x8000001C>;
  rw::ComPtr<IKEPClassObject> classObject = MakeClass<KEPClass<Plain>>();
  EXPECT_EQ(ClassIdOf(classObject.get()), 0x8000001Cu);
  const GUID* data = &kFixtureCategory;
  // A KEPClass carries no category. GetClassData overwrites the pre-set pointer with null.
  EXPECT_EQ(classObject->GetClassData(&data), S_OK);
  EXPECT_EQ(data, nullptr);
  KEP::IOVAString* name = nullptr;
  ASSERT_EQ(classObject->GetName(&name), S_OK);
  KEP::String text;
  text.Attach(name);
  // The name is the runtime type name, with the template's class id 0x8000001C printed in decimal
  // as 2147483676u.
  EXPECT_EQ(KEP::ToUtf8String(text), "class rwtest::BasicThing<2147483676u, 0>");
  // A class object that cannot create instances is not a generic one.
  Factory()->RegisterClassObject(MakeClass<CategorisedClass>(0x7F020040, nullptr).get());
  void* out = nullptr;
  EXPECT_EQ(Factory()->CreateInstance(nullptr, 0x7F020040, IID_IUnknown, &out), E_FAIL);
}

// CreateObject creates the instance and loads it from the stream: 42 comes back through Value, and
// the caller holds the only reference. A failing stream gives E_FAIL with no instance left alive.
// A class without persistence gives E_NOINTERFACE, and an unknown id gives E_FAIL.
TEST_P(ObjectFactory, CreatesPersistentObjectsFromAStream) {
  Factory()->RegisterClassObject(MakeClass<KEPPersistClass<StoredThing>>().get());
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020031>>>().get());
  rw::ComPtr<IBinInStream> stream = rw::ComObject<NumberStream>::Create(42, false);
  rw::ComPtr<IPersistObject> object;
  ASSERT_EQ(Factory()->CreateObject(StoredThing::kClassId, stream.get(), rw::GetterAddRefs(object)), S_OK);
  EXPECT_EQ(object.As<IThing>()->Value(), 42);
  EXPECT_EQ(CountOf(object.get()), 1u);
  object = nullptr;

  rw::ComPtr<IBinInStream> broken = rw::ComObject<NumberStream>::Create(0, true);
  EXPECT_EQ(Factory()->CreateObject(StoredThing::kClassId, broken.get(), rw::GetterAddRefs(object)), E_FAIL);
  EXPECT_FALSE(object);
  EXPECT_EQ(StoredThing::sLive, 0);
  EXPECT_EQ(Factory()->CreateObject(0x7F020031, stream.get(), rw::GetterAddRefs(object)), E_NOINTERFACE);
  EXPECT_EQ(Factory()->CreateObject(0x7F0200FF, stream.get(), rw::GetterAddRefs(object)), E_FAIL);
  // Persistent classes also create plain instances.
  rw::ComPtr<IThing> plain;
  EXPECT_EQ(Factory()->CreateInstance(nullptr, StoredThing::kClassId, IThing::kIid, rw::GetterAddRefs(plain)),
            S_OK);
}

// AddCategory makes "Fixtures" the current category, so the next registration gets index 1.
// ResetCategory returns to index 0, named "Default".
TEST_P(ObjectFactory, RegistrationsCarryTheCurrentCategory) {
  KEP::String fixtures("Fixtures");
  KEP::IOVAString* name = fixtures.GetInterface();
  EXPECT_EQ(Factory()->AddCategory(name), S_OK);
  name->Release();
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020050>>>().get());
  EXPECT_EQ(Factory()->ResetCategory(), S_OK);
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020051>>>().get());

  std::int32_t index = -1;
  EXPECT_EQ(Factory()->GetCategoryIndex(0x7F020050, &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Factory()->GetCategoryIndex(0x7F020051, &index), S_OK);
  EXPECT_EQ(index, 0);
  const std::pair<std::int32_t, const char*> names[] = {{0, "Default"}, {1, "Fixtures"}};
  for (const auto& [i, expected] : names) {
    KEP::IOVAString* out = nullptr;
    ASSERT_EQ(Factory()->GetCategoryName(i, &out), S_OK);
    KEP::String text;
    text.Attach(out);
    EXPECT_EQ(KEP::ToUtf8String(text), expected);
  }
  KEP::IOVAString* out = nullptr;
  // Indexes past the end or below 0 give E_FAIL and leave out null.
  EXPECT_EQ(Factory()->GetCategoryName(2, &out), E_FAIL);
  EXPECT_EQ(Factory()->GetCategoryName(-1, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

// A null category means uncategorised, which gives 2 here. The category GUID matches by value,
// which gives 1. The enumerator returns ascending class ids even though 0x7F020062 was registered
// before 0x7F020061.
TEST_P(ObjectFactory, EnumeratesTheClassesOfACategoryInAscendingClassId) {
  const GUID sameCategoryElsewhere = kFixtureCategory;
  Factory()->RegisterClassObject(MakeClass<CategorisedClass>(0x7F020063, &kFixtureCategory).get());
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020062>>>().get());
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020061>>>().get());

  std::int32_t count = 0;
  EXPECT_EQ(Factory()->CountCategory(nullptr, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Factory()->CountCategory(&sameCategoryElsewhere, &count), S_OK);
  EXPECT_EQ(count, 1);

  rw::ComPtr<IEnumClassObjects> uncategorised;
  ASSERT_EQ(Factory()->EnumCategory(nullptr, rw::GetterAddRefs(uncategorised)), S_OK);
  IKEPClassObject* items[3] = {};
  ULONG fetched = 99;
  // Asking for 3 when only 2 remain returns S_FALSE with fetched set to 2. A further Next returns
  // S_FALSE with fetched 0.
  EXPECT_EQ(uncategorised->Next(3, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(ClassIdOf(items[0]), 0x7F020061u);
  EXPECT_EQ(ClassIdOf(items[1]), 0x7F020062u);
  items[0]->Release();
  items[1]->Release();
  EXPECT_EQ(uncategorised->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  rw::ComPtr<IEnumClassObjects> categorised;
  ASSERT_EQ(Factory()->EnumCategory(&sameCategoryElsewhere, rw::GetterAddRefs(categorised)), S_OK);
  rw::ComPtr<IKEPClassObject> only;
  // With a count of 1, fetched may be null.
  EXPECT_EQ(categorised->Next(1, rw::GetterAddRefs(only), nullptr), S_OK);
  EXPECT_EQ(ClassIdOf(only.get()), 0x7F020063u);
}

// A clone keeps its own position: after the clone skips one, the original still yields 0x7F020071
// while the clone yields 0x7F020072. Skipping past the end gives S_FALSE, and Reset rewinds the
// clone.
TEST_P(ObjectFactory, EnumeratorClonesMoveOnTheirOwnAndNullArgumentsAreRefused) {
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020071>>>().get());
  Factory()->RegisterClassObject(MakeClass<KEPClass<BasicThing<0x7F020072>>>().get());
  rw::ComPtr<IEnumClassObjects> original;
  ASSERT_EQ(Factory()->EnumCategory(nullptr, rw::GetterAddRefs(original)), S_OK);
  rw::ComPtr<IEnumClassObjects> clone;
  ASSERT_EQ(original->Clone(rw::GetterAddRefs(clone)), S_OK);
  EXPECT_EQ(clone->Skip(1), S_OK);
  rw::ComPtr<IKEPClassObject> item;
  ASSERT_EQ(original->Next(1, rw::GetterAddRefs(item), nullptr), S_OK);
  EXPECT_EQ(ClassIdOf(item.get()), 0x7F020071u);
  ASSERT_EQ(clone->Next(1, rw::GetterAddRefs(item), nullptr), S_OK);
  EXPECT_EQ(ClassIdOf(item.get()), 0x7F020072u);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Next(1, rw::GetterAddRefs(item), nullptr), S_OK);
  EXPECT_EQ(ClassIdOf(item.get()), 0x7F020071u);

  IKEPClassObject* items[2] = {};
  EXPECT_EQ(original->Next(1, nullptr, nullptr), E_POINTER);
  // With a count above 1, a null fetched pointer is refused with E_POINTER. So are a null item
  // array, a null clone out and a null enumerator out.
  EXPECT_EQ(original->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(original->Clone(nullptr), E_POINTER);
  IEnumClassObjects** noOut = nullptr;
  EXPECT_EQ(Factory()->EnumCategory(nullptr, noOut), E_POINTER);
}

// RegisterAll registers each class object the enumerator yields. Once the source is released, each
// class object is held only by the test and the factory.
TEST_P(ObjectFactory, RegisterAllTakesEveryClassObjectOfAnEnumerator) {
  rw::ComPtr<IKEPClassObject> a = MakeClass<KEPClass<BasicThing<0x7F020081>>>();
  rw::ComPtr<IKEPClassObject> b = MakeClass<KEPClass<BasicThing<0x7F020082>>>();
  IKEPClassObject* items[] = {a.get(), b.get()};
  rw::ComPtr<IEnumClassObjects> source = rw::ComEnum<IEnumClassObjects, IKEPClassObject*>::Create(items);
  EXPECT_EQ(Factory()->RegisterAll(source.get()), S_OK);
  std::int32_t count = 0;
  Factory()->CountCategory(nullptr, &count);
  EXPECT_EQ(count, 2);
  source = nullptr;
  EXPECT_EQ(CountOf(a.get()), 2u);  // the test's and the factory's
}

// A stand-alone factory holds one module lock while alive and is its own identity. Its
// registrations are invisible to the framework's factory. Releasing its last reference releases
// its class objects and the lock.
TEST_F(FrameworkTest, StandAloneFactoryHasItsOwnRegistrationsAndLifetime) {
  KEPCore::ClearObjectFactory();
  rw::ComPtr<IKEPClassObject> classObject = MakeClass<KEPClass<BasicThing<0x7F020091>>>();
  const long locks = rw::ModuleLockCount();
  rw::ComPtr<IObjectFactory> standAlone = rw::ComObject<KEPCore::CObjectFactory>::Create();
  EXPECT_EQ(rw::ModuleLockCount(), locks + 1);
  EXPECT_EQ(CountOf(standAlone.get()), 1u);
  EXPECT_EQ(standAlone.As<IUnknown>().get(), static_cast<IUnknown*>(standAlone.get()));

  ASSERT_EQ(standAlone->RegisterClassObject(classObject.get()), S_OK);
  EXPECT_EQ(CountOf(classObject.get()), 2u);
  void* out = nullptr;
  // Registered with the stand-alone factory only, not with the framework's.
  EXPECT_EQ(Factory()->GetClassObject(0x7F020091, IKEPClassObject::kIid, &out), E_FAIL);
  EXPECT_EQ(standAlone->GetClassObject(0x7F020091, IKEPClassObject::kIid, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();

  standAlone = nullptr;  // the last reference: the factory goes and releases its class objects
  EXPECT_EQ(CountOf(classObject.get()), 1u);
  EXPECT_EQ(rw::ModuleLockCount(), locks);
}

}  // namespace
}  // namespace rwtest
