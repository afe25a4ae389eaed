// Containers with the framework running: creation by class id, the client wrappers' own master
// container and filling from a category of class objects.
#include <gtest/gtest.h>

#include "framework/container/ContainerClient.h"
#include "framework/container/ContainerTestSupport.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "kep/framework/ObjectFactory.h"

namespace {

using KEPCore::IContainer;
using rw::ComPtr;
using rw::test::Log;

using ContainerFrameworkTest = rwtest::FrameworkTest;

// {0B7C55E1-23A4-4C1B-9D3E-6F8A7B2C1D90}
constexpr GUID kTestCategory{0x0B7C55E1, 0x23A4, 0x4C1B, {0x9D, 0x3E, 0x6F, 0x8A, 0x7B, 0x2C, 0x1D, 0x90}};

// A class object of the test category that creates nothing.
class CategoryClass : public KEPClassObjectBase<IGenericClassObject> {
 public:
  // Creates nothing; these classes exist only to be found by category. The out pointer is cleared
  // so callers never see a stale value.
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOTIMPL;
  }

 protected:
  // The third argument files the class under kTestCategory, which FillFromCategory looks up.
  explicit CategoryClass(KEPId id)
      : KEPClassObjectBase<IGenericClassObject>(id, KEP::String("CategoryClass"), &kTestCategory) {}
  ~CategoryClass() = default;
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<CategoryClass, IGenericClassObject, IKEPClassObject>();
  }
};

// Returns 0 for an object that does not answer IKEPClassObject.
KEPId ClassIdOf(IUnknown* object) {
  ComPtr<IKEPClassObject> classObject = ComPtr<IUnknown>(object).As<IKEPClassObject>();
  KEPId id = 0;
  if (classObject) classObject->GetClassId(&id);
  return id;
}

TEST_F(ContainerFrameworkTest, MasterContainersAreCreatedByClassId) {
  ComPtr<IContainer> container;
  // 0x8000001D is the master container's class id; the created object also answers
  // IObjectDataBase.
  ASSERT_EQ(Factory()->CreateInstance(nullptr, 0x8000001D, IContainer::kIid, rw::GetterAddRefs(container)),
            S_OK);
  EXPECT_EQ(container->Add(rw::test::MakeValued(1).get()), S_OK);
  EXPECT_NE(container.As<KEPCore::IObjectDataBase>(), nullptr);

  ComPtr<IKEPClassObject> classObject;
  ASSERT_EQ(Factory()->GetClassObject(0x8000001D, IKEPClassObject::kIid, rw::GetterAddRefs(classObject)),
            S_OK);
  KEP::IOVAString* name = nullptr;
  classObject->GetName(&name);
  EXPECT_EQ(KEP::String(name).AsNarrow(), "class KEPCore::COMMasterIndex");
  name->Release();
  ComPtr<IUnknown> aggregated;
  // Creation with an outer object (aggregation) is refused with E_FAIL.
  EXPECT_EQ(
      Factory()->CreateInstance(container.get(), 0x8000001D, IID_IUnknown, rw::GetterAddRefs(aggregated)),
      E_FAIL);
}

TEST_F(ContainerFrameworkTest, WrapperWithoutAContainerMakesItsOwnMaster) {
  // With no container given, the wrapper creates its own master, so both index accessors return
  // something and inserts work at once.
  KEP::Container<IUnknown> wrapper;
  ASSERT_NE(wrapper.GetIndex(), nullptr);
  ASSERT_NE(wrapper.GetOrderedIndex(), nullptr);
  int inserted = -1;
  wrapper.onInserted = [&](int p) { inserted = p; };
  EXPECT_EQ(wrapper.InsertAt(0, rw::test::MakeValued(3).get()), S_OK);
  // onInserted receives the insert position, here 0.
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(wrapper.Count(), 1);
}

TEST_F(ContainerFrameworkTest, FillFromCategoryListsItsClassesInIdOrderWithTwoResets) {
  // Registered out of order (3, 1, 2) so that the sort by class id in the listing is visible.
  for (KEPId id : {0x00300001u, 0x00100001u, 0x00200001u}) {
    ComPtr<IKEPClassObject> classObject = rw::ComObject<CategoryClass>::Create(id);
    ASSERT_EQ(Factory()->RegisterClassObject(classObject.get()), S_OK);
  }
  ComPtr<IContainer> container = rw::test::MakeMaster();
  container->Add(rw::test::MakeValued(1).get());
  Log log;
  container->AddObserver(
      ComPtr<KEPCore::IIndexObserver>(rw::ComObject<rw::test::IndexLog>::Create(&log)).get());

  ASSERT_EQ(container->FillFromCategory(&kTestCategory), S_OK);
  // Filling replaces the earlier content: there are exactly two resets and no per-object inserts,
  // and the object added first is gone from the result.
  EXPECT_EQ(log, (Log{"i:reset", "i:reset"}));
  std::vector<KEPId> ids;
  int count = 0;
  container->GetCount(&count);
  for (int p = 0; p < count; ++p) {
    ComPtr<IUnknown> object;
    container->GetAt(static_cast<std::uint32_t>(p), rw::GetterAddRefs(object));
    ids.push_back(ClassIdOf(object.get()));
  }
  EXPECT_EQ(ids, (std::vector<KEPId>{0x00100001u, 0x00200001u, 0x00300001u}));

  // A null category lists the classes that have no category: class 0x8000001E must appear, and the
  // test classes must not.
  ASSERT_EQ(container->FillFromCategory(nullptr), S_OK);
  container->GetCount(&count);
  bool hasExecutor = false;
  for (int p = 0; p < count; ++p) {
    ComPtr<IUnknown> object;
    container->GetAt(static_cast<std::uint32_t>(p), rw::GetterAddRefs(object));
    hasExecutor = hasExecutor || ClassIdOf(object.get()) == 0x8000001Eu;
    EXPECT_NE(ClassIdOf(object.get()), 0x00100001u) << "null lists the classes without a category";
  }
  EXPECT_TRUE(hasExecutor);
}

TEST(ContainerWithoutFrameworkTest, FillFromCategoryRefusesAndKeepsTheContents) {
  ComPtr<IContainer> container = rw::test::MakeMaster();
  container->Add(rw::test::MakeValued(1).get());
  // Without the framework running there is no factory to list, so the fill fails and the existing
  // value 1 is left in place.
  EXPECT_EQ(container->FillFromCategory(nullptr), E_FAIL);
  EXPECT_EQ(rw::test::Values(container.get()), (std::vector<int>{1}));
}

}  // namespace
