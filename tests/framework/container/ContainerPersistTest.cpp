// Storing and loading containers in KEP binary streams: the stored form, shared objects, the
// resets of a load, malformed and truncated streams, and creation of a master from a stream.
#include <gtest/gtest.h>

#include "framework/container/ContainerTestSupport.h"
#include "framework/stream/StreamTestSupport.h"
#include "kep/core/KEPX.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "kep/framework/ObjectFactory.h"
#include "support/TestSupport.h"

namespace {

using KEPCore::IContainer;
using rw::ComPtr;
using rw::test::ByteBuilder;
using rw::test::Bytes;
using rw::test::Log;

// A stored number.
class StoredValue : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                    public rw::test::IValued,
                    public IPersistObject {
 public:
  // The class id written before each StoredValue's data, and used by loading to recreate it
  // through the registration below.
  static constexpr KEPId kClassId = 0x80FF0101u;

  int Value() override { return mValue; }
  // The stored data is a single 32-bit word, which is why each object record in the stream is four
  // words long.
  HRESULT Load(IBinInStream* in) override { return in->ReadLong(&mValue); }
  HRESULT Save(IBinOutStream* out) override { return out->WriteLong(mValue); }
  HRESULT GetClassId(KEPId* id) override {
    *id = kClassId;
    return S_OK;
  }
  void Set(int value) { mValue = value; }

 protected:
  StoredValue() = default;
  ~StoredValue() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<StoredValue, rw::test::IValued, IPersistObject>(); }

 private:
  std::int32_t mValue = 0;
};

// Registers a class object, so loading can create StoredValue from its class id; an unregistered
// id fails as in the unknown_class case.
RegisterClassObject<KEPPersistClass<StoredValue>> sStoredValueClass;

ComPtr<IUnknown> MakeStored(int value) {
  ComPtr<rw::ComObject<StoredValue>> object = rw::ComObject<StoredValue>::Create();
  object->Set(value);
  return ComPtr<IUnknown>(static_cast<rw::test::IValued*>(object.get()));
}

// The data of a stream behind its 16-byte header, as 32-bit words.
std::vector<std::uint32_t> Words(const Bytes& bytes, std::size_t count) {
  // Assumes the stream holds at least 16 + 4 * count bytes; the words are copied in host byte
  // order.
  std::vector<std::uint32_t> words(count);
  std::memcpy(words.data(), bytes.data() + 16, count * 4);
  return words;
}

class ContainerPersistTest : public rwtest::FrameworkTest {
 protected:
  // Loads `bytes` into a new master container that logs its index notifications.
  HRESULT LoadInto(const Bytes& bytes, ComPtr<IContainer>& container, Log& log) {
    // Prefilled with 42 so the `kept` counts can show whether loading threw out the old contents.
    // The observer is added afterwards, so only the load's notifications are logged.
    container = rw::test::MakeMaster();
    container->Add(MakeStored(42).get());
    container->AddObserver(
        ComPtr<KEPCore::IIndexObserver>(rw::ComObject<rw::test::IndexLog>::Create(&log)).get());
    ComPtr<IBinInStream> in = rw::test::OpenIn(bytes);
    return container.As<IPersistObject>()->Load(in.get());
  }
};

TEST_F(ContainerPersistTest, AnObjectAtTwoPositionsIsSavedOnceAndLoadsBackShared) {
  ComPtr<IContainer> source = rw::test::MakeMaster();
  ComPtr<IUnknown> shared = MakeStored(7);
  source->Add(shared.get());
  source->Add(MakeStored(8).get());
  source->Add(shared.get());
  rw::test::MemWriter writer;
  ASSERT_EQ(source.As<IPersistObject>()->Save(writer.get()), S_OK);
  const Bytes bytes = writer.Finish();
  // Each new object: record word, class id, data, check word (the offset of its class id).
  EXPECT_EQ(Words(bytes, 12),
            (std::vector<std::uint32_t>{1, 3, 0xFFFFFFFDu,                          // version, count, -count
                                        0x80000001u, StoredValue::kClassId, 7, 32,  // object 0
                                        0x80000002u, StoredValue::kClassId, 8, 48,  // object 1
                                        1}));  // back reference to object 0

  ComPtr<IContainer> loaded;
  Log log;
  ASSERT_EQ(LoadInto(bytes, loaded, log), S_OK);
  EXPECT_EQ(rw::test::Values(loaded.get()), (std::vector<int>{7, 8, 7}));
  ComPtr<IUnknown> first, third;
  loaded->GetAt(0, rw::GetterAddRefs(first));
  loaded->GetAt(2, rw::GetterAddRefs(third));
  // A back reference loads as the same object, not a copy.
  EXPECT_EQ(first, third) << "one object at both positions";
  EXPECT_EQ(log, (Log{"i:reset", "i:reset"})) << "two resets and no inserts, however many objects";
}

struct BadStream {
  const char* title;
  Bytes bytes;
  HRESULT expected;
  // Number of objects expected in the container after the failure.
  int kept = 0;
};

// gtest prints the case title instead of dumping the bytes.
void PrintTo(const BadStream& c, std::ostream* os) { *os << c.title; }

class ContainerBadStreamTest : public ContainerPersistTest,
                               public ::testing::WithParamInterface<BadStream> {};

TEST_P(ContainerBadStreamTest, LoadStopsWithAClearErrorAndTwoResets) {
  ComPtr<IContainer> loaded;
  Log log;
  const HRESULT hr = LoadInto(GetParam().bytes, loaded, log);
  // In the table, E_FAIL stands for "any failure code"; every other expected code must match
  // exactly.
  if (GetParam().expected == E_FAIL) {
    EXPECT_TRUE(FAILED(hr));
  } else {
    EXPECT_EQ(hr, GetParam().expected);
  }
  EXPECT_EQ(log, (Log{"i:reset", "i:reset"}));
  int count = -1;
  loaded->GetCount(&count);
  // 0 means the prefilled 42 was dropped as well.
  EXPECT_EQ(count, GetParam().kept) << "only what was read before the failure stays";
}

// The cases are: no data after the header; a count (2) not followed by its negation; a negative
// count; a huge count over a stream that holds one object; and a class id that has no
// registration. The test names come from `title`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerBadStreamTest,
    ::testing::Values(
        BadStream{"empty_after_header", ByteBuilder().header().bytes(), E_FAIL},
        BadStream{"count_not_negated", ByteBuilder().header().u32(1).u32(2).u32(5).bytes(),
                  KEP_E_ARRAY_INPUT_ERROR},
        BadStream{"negative_count", ByteBuilder().header().u32(1).count(0x80000000u).bytes(),
                  KEP_E_ARRAY_INPUT_ERROR},
        // A huge count over a stream that ends after one object: the load ends at the first
        // failed read instead of trying two billion times.
        BadStream{"truncated_huge_count",
                  ByteBuilder()
                      .header()
                      .u32(1)
                      .count(0x7FFFFFFFu)
                      .u32(0x80000001u)
                      .u32(StoredValue::kClassId)
                      .u32(5)
                      .u32(32)
                      .bytes(),
                  E_FAIL, 1},
        BadStream{"unknown_class",
                  ByteBuilder().header().u32(1).count(1).u32(0x80000001u).u32(0x80FF0F0Fu).u32(5).bytes(),
                  KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ContainerPersistTest, MasterContainersAreStoredAndCreatedByClassId) {
  ComPtr<IContainer> source = rw::test::MakeMaster();
  source->Add(MakeStored(3).get());
  KEPId id = 0;
  // A master container reports the same class id used to create it from the factory.
  EXPECT_EQ(source.As<IPersistObject>()->GetClassId(&id), S_OK);
  EXPECT_EQ(id, 0x8000001Du);

  rw::test::MemWriter writer;
  // WriteObject stores the class id with the data, so ReadObject can create a new master and fill
  // it. The copy is a different object with the same values.
  ASSERT_EQ(writer->WriteObject(source.As<IPersistObject>().get()), S_OK);
  const Bytes bytes = writer.Finish();
  ComPtr<IBinInStream> in = rw::test::OpenIn(bytes);
  ComPtr<IPersistObject> read;
  ASSERT_EQ(in->ReadObject(rw::GetterAddRefs(read)), S_OK);
  ComPtr<IContainer> copy = read.As<IContainer>();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(rw::test::Values(copy.get()), (std::vector<int>{3}));
}

TEST_F(ContainerPersistTest, SortedViewsAreNotStored) {
  ComPtr<IContainer> master = rw::test::MakeMaster();
  ComPtr<KEPCore::IIndex> view;
  master->CreateSortedView(rw::GetterAddRefs(view));
  ComPtr<IPersistObject> persist = view.As<IPersistObject>();
  ASSERT_NE(persist, nullptr);
  KEPId id = 1;
  // A sorted view answers IPersistObject but has no class id of its own.
  EXPECT_EQ(persist->GetClassId(&id), E_NOTIMPL);
  rw::test::MemWriter writer;
  rw::test::AssertionCounter counter;
  // Saving a sorted view fails with E_NOTIMPL and trips exactly one debug assertion.
  EXPECT_EQ(persist->Save(writer.get()), E_NOTIMPL);
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace
