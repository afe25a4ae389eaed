// Object records as the writer lays them out: record words, check words, references and the
// object directory.
#include <gtest/gtest.h>

#include "framework/stream/StreamTestSupport.h"
#include "framework/stream/TestPersistClasses.h"

namespace {

using rw::ComPtr;
using rw::test::ByteBuilder;
using rw::test::Bytes;
using rw::test::MakeLeaf;
using rw::test::MemWriter;
using rw::test::Slice;

constexpr KEPId kLeaf = rw::test::LeafObject::kClassId;

TEST(BinOutStreamObjectTest, RecordsReferencesAndDirectory) {
  auto a = MakeLeaf(5);
  auto b = MakeLeaf(6);
  MemWriter out;
  EXPECT_EQ(out->WriteObject(nullptr), S_OK);
  EXPECT_EQ(out->WriteObject(a.get()), S_OK);     // index 0 at 20
  EXPECT_EQ(out->WriteObject(a.get()), S_OK);     // index 1 at 36: WriteObject always writes in full
  EXPECT_EQ(out->WriteObjectRef(b.get()), S_OK);  // index 2 at 52
  EXPECT_EQ(out->WriteObjectRef(b.get()), S_OK);  // reference word 3
  EXPECT_EQ(out->WriteObjectRef(a.get()), S_OK);  // index 3 at 72: a was never written by reference
  const Bytes bytes = out.Finish();

  const auto record = [](std::uint32_t index, std::int32_t value, std::uint32_t at) {
    return ByteBuilder().u32(0x80000001u + index).u32(kLeaf).u32(static_cast<std::uint32_t>(value)).u32(at + 4);
  };
  ByteBuilder expected;
  expected.header(0, 88).u32(0);
  for (auto part : {record(0, 5, 20), record(1, 5, 36), record(2, 6, 52)}) expected.raw(part.bytes().data(), 16);
  expected.u32(3);
  expected.raw(record(3, 5, 72).bytes().data(), 16);
  expected.u32(1).count(4);
  for (std::uint32_t at : {20u, 36u, 52u, 72u}) expected.u32(1).u32(at).u32(12).u32(0xFFFFFFFFu);
  expected.count(0);
  EXPECT_EQ(bytes, expected.bytes());
}

TEST(BinOutStreamObjectTest, PersistAndRegistryWrites) {
  MemWriter out;
  auto leaf = MakeLeaf(1);
  struct Plain : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      *ppv = IsEqualGUID(riid, IID_IUnknown) ? this : nullptr;
      return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  };
  Plain plain;
  EXPECT_EQ(out->WritePersist(&plain), S_OK);          // no IPersistObject: the null record
  EXPECT_EQ(out->WritePersist(nullptr), S_OK);
  EXPECT_EQ(out->WriteObjectId(nullptr), S_OK);        // 0xFFFFFFFF
  EXPECT_EQ(out->WriteObjectId(leaf.get()), E_FAIL);   // not a registered object: nothing written
  EXPECT_EQ(out->WriteRegisteredObject(leaf.get()), E_FAIL);
  const Bytes bytes = out.Finish();
  EXPECT_EQ(bytes, ByteBuilder().header().u32(0).u32(0).u32(0xFFFFFFFFu).bytes());
}

TEST(BinOutStreamObjectTest, FailingSaveAndRewind) {
  auto failing = MakeLeaf(1);
  failing->saveResult = static_cast<HRESULT>(0x80041234u);
  MemWriter out;
  EXPECT_EQ(out->WriteObject(failing.get()), static_cast<HRESULT>(0x80041234u));
  ASSERT_EQ(out.impl().Directory().entries.size(), 1u);
  EXPECT_EQ(out.impl().Directory().entries[0].size, 0u);  // no check word, size stays 0

  // Rewind starts over at 0 with a fresh header and no objects.
  EXPECT_EQ(out->Rewind(), S_OK);
  EXPECT_TRUE(out.impl().Directory().entries.empty());
  out->WriteLong(9);
  std::int32_t position = 0;
  out->Tell(&position);
  EXPECT_EQ(position, 20);
  const Bytes bytes = out.Finish();
  EXPECT_EQ(Slice(bytes, 0, 20), ByteBuilder().header().u32(9).bytes());
}

}  // namespace
