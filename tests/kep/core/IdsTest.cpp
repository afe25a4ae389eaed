// Dynamic ids, temporary ids and unique ids.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "kep/core/DynamicIdFactory.h"
#include "kep/core/UniqueIdAllocator.h"
#include "kep/string/KEPString.h"

namespace {

// The GUIDs made here differ only in Data1 and in their last byte.
GUID MakeGuid(std::uint32_t data1, std::uint8_t last) {
  return GUID{data1, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, last}};
}

TEST(DynamicIdTest, FreshFactoryKnowsOnlyTheNilGuid) {
  KEPCore::DynamicIdFactoryImpl factory;
  // guid starts out non-null, so the null that appears after the call for id 1 is that call's
  // doing.
  const GUID* guid = &GUID_NULL;
  ASSERT_EQ(factory.GuidForId(0, &guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(*guid, GUID_NULL));
  EXPECT_EQ(factory.GuidForId(1, &guid), E_FAIL);
  EXPECT_EQ(guid, nullptr);
  std::uint16_t id = 99;
  EXPECT_EQ(factory.IdForGuid(&GUID_NULL, &id), S_OK);
  EXPECT_EQ(id, 0);
}

TEST(DynamicIdTest, GuidsSharingABucketGetDistinctStableIds) {
  KEPCore::DynamicIdFactoryImpl factory;
  // Equal Data1, and Data1 values 127 apart: all land in one bucket.
  const GUID guids[] = {MakeGuid(5, 1), MakeGuid(5, 2), MakeGuid(5 + 127, 1)};
  std::uint16_t ids[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(factory.IdForGuid(&guids[i], &ids[i]), S_OK);
  // Ids are given out from 1 in the order their GUIDs are first asked for.
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  const GUID* first = nullptr;
  ASSERT_EQ(factory.GuidForId(1, &first), S_OK);
  // Many more GUIDs later, the same id and the same stored GUID.
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const GUID g = MakeGuid(1000 + n, 9);
    std::uint16_t id = 0;
    ASSERT_EQ(factory.IdForGuid(&g, &id), S_OK);
  }
  for (int i = 0; i < 3; ++i) {
    std::uint16_t again = 0;
    ASSERT_EQ(factory.IdForGuid(&guids[i], &again), S_OK);
    EXPECT_EQ(again, ids[i]);
  }
  const GUID* later = nullptr;
  ASSERT_EQ(factory.GuidForId(1, &later), S_OK);
  // The pointer stays the same after 1000 more registrations, so stored GUIDs do not move as the
  // table grows.
  EXPECT_EQ(later, first);
  EXPECT_TRUE(IsEqualGUID(*later, guids[0]));
}

TEST(DynamicIdTest, RefusesNewGuidsOnceTheDynamicRangeIsFull) {
  KEPCore::DynamicIdFactoryImpl factory;
  std::uint16_t id = 0;
  // kMaxIds - 1 GUIDs take ids from 1 upward, and the last one is 0x7FFF.
  for (std::uint32_t n = 1; n < KEPCore::DynamicIdFactoryImpl::kMaxIds; ++n) {
    const GUID g = MakeGuid(n, 0);
    ASSERT_EQ(factory.IdForGuid(&g, &id), S_OK);
  }
  EXPECT_EQ(id, 0x7FFF);
  const GUID extra = MakeGuid(0xABCDEF, 1);
  id = 1;
  // A refused GUID sets the id to 0, and a second attempt is refused the same way.
  EXPECT_EQ(factory.IdForGuid(&extra, &id), E_FAIL);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(factory.IdForGuid(&extra, &id), E_FAIL);
  // Known GUIDs still answer.
  const GUID known = MakeGuid(0x7FFF, 0);
  ASSERT_EQ(factory.IdForGuid(&known, &id), S_OK);
  EXPECT_EQ(id, 0x7FFF);
  const GUID* guid = nullptr;
  // 0x8000 is one past the last id that can be given out.
  EXPECT_EQ(factory.GuidForId(0x8000, &guid), E_FAIL);
}

TEST(DynamicIdTest, TwoThreadsRegisteringOverlappingGuidsAgree) {
  KEPCore::DynamicIdFactoryImpl factory;
  constexpr std::uint32_t kCount = 2000;
  std::vector<std::uint16_t> idsA(kCount), idsB(kCount);
  // Both threads register the same 2000 GUIDs from opposite ends; matching vectors and 2000
  // distinct ids show that each GUID got exactly one id, whichever thread asked first.
  auto work = [&factory](std::vector<std::uint16_t>& ids, bool reverse) {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const std::uint32_t n = reverse ? kCount - 1 - i : i;
      const GUID g = MakeGuid(n, 7);
      // The result is not checked here; the GuidForId round trip below verifies it.
      factory.IdForGuid(&g, &ids[n]);
      const GUID* back = nullptr;
      factory.GuidForId(ids[n], &back);
      EXPECT_TRUE(back && IsEqualGUID(*back, g));
    }
  };
  std::thread a(work, std::ref(idsA), false);
  std::thread b(work, std::ref(idsB), true);
  a.join();
  b.join();
  EXPECT_EQ(idsA, idsB);
  EXPECT_EQ(std::set<std::uint16_t>(idsA.begin(), idsA.end()).size(), kCount);
}

std::string Describe(IDynamicIdFactory& factory, KEPId id) {
  KEP::IOVAString* text = nullptr;
  EXPECT_EQ(factory.DescribeId(id, &text), S_OK);
  KEP::String described;
  described.Attach(text);
  return described.AsNarrow();
}

TEST(DynamicIdTest, DescribesFixedAndDynamicModules) {
  KEPCore::DynamicIdFactoryImpl factory;
  const GUID module{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  std::uint16_t dynamic = 0;
  ASSERT_EQ(factory.IdForGuid(&module, &dynamic), S_OK);
  ASSERT_EQ(dynamic, 1);
  const struct {
    KEPId id;
    const char* text;
  } cases[] = {
      {0x80000008u, "{8000, 8} "},
      {0x8014ABCDu, "{8014, abcd} "},
      {0x00010000u, "{{01020304-0506-0708-090A-0B0C0D0E0F10} (1), 0} "},
      {0x000100FFu, "{{01020304-0506-0708-090A-0B0C0D0E0F10} (1), ff} "},
      {0x00000002u, "{{00000000-0000-0000-0000-000000000000} (0), 2} "},
      {0x7ABC0001u, "{unknown module (7abc), 1} "},
  };
  // Each id prints as "{module, low}" with a trailing space: a set high bit prints the module as
  // raw hex, while high half 1 and high half 0 print the registered GUID and the nil GUID with
  // their ids in parentheses.
  for (const auto& c : cases) EXPECT_EQ(Describe(factory, c.id), c.text) << std::hex << c.id;
  EXPECT_EQ(factory.DescribeId(1, nullptr), E_POINTER);
}

TEST(DynamicIdTest, TemporaryIdsCountUpFromTheirBaseAndStopAtTheEnd) {
  KEPCore::DynamicIdFactoryImpl factory;
  std::int32_t id = 0;
  ASSERT_EQ(factory.NextTemporaryId(&id), S_OK);
  // Temporary ids start at 0xFFF80000 and go up by one.
  EXPECT_EQ(static_cast<std::uint32_t>(id), 0xFFF80000u);
  ASSERT_EQ(factory.NextTemporaryId(&id), S_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(id), 0xFFF80001u);
  for (std::uint32_t n = 2; n < 0x80000; ++n) ASSERT_EQ(factory.NextTemporaryId(&id), S_OK);
  // 0x80000 calls in all reach 0xFFF80000 + 0x7FFFF = 0xFFFFFFFF, which is -1 as a signed value,
  // and the next call fails and sets 0.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(factory.NextTemporaryId(&id), E_FAIL);
  EXPECT_EQ(id, 0);
}

TEST(DynamicIdTest, ModuleGuidOfIdLooksUpDynamicModulesOnly) {
  const GUID g = MakeGuid(0xFEEDF00D, 3);
  std::uint16_t module = 0;
  // This uses the process-wide factory behind the accessor, not a local one.
  ASSERT_EQ(DynamicIdFactoryAccessor::Get()->IdForGuid(&g, &module), S_OK);
  const GUID* found = KEP::ModuleGuidOfId(KEP::MakeKEPId(module, 42));
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(IsEqualGUID(*found, g));
  // An id with the high bit set, and one with high half 0x7FFE that this test never registered,
  // give no module GUID.
  EXPECT_EQ(KEP::ModuleGuidOfId(0x80000008u), nullptr);
  EXPECT_EQ(KEP::ModuleGuidOfId(0x7FFE0001u), nullptr);
}

// Counts the references and questions that the framework parts pass to their owner.
struct CountingOwner final : IUnknown {
  // Answers every IID with itself and counts how many times it is asked.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    ++questions;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  ULONG count = 1;
  int questions = 0;
};

TEST(FrameworkPartTest, PartsAnswerForThemselvesOrThroughTheirOwner) {
  KEPCore::UniqueIdAllocator alone;
  void* found = nullptr;
  // A part with no owner answers its own interface and refuses any other with a null out pointer.
  EXPECT_EQ(alone.QueryInterface(IUniqueIdAllocator::kIid, &found), S_OK);
  EXPECT_EQ(found, static_cast<IUniqueIdAllocator*>(&alone));
  EXPECT_EQ(alone.QueryInterface(IDynamicIdFactory::kIid, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(alone.QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  CountingOwner owner;
  KEPCore::DynamicIdFactoryImpl part(&owner);
  // A part given an owner passes AddRef and Release on to it, so the owner's count goes from 1 to
  // 2 and back to 1.
  EXPECT_EQ(part.AddRef(), 2u);
  EXPECT_EQ(part.Release(), 1u);
  EXPECT_EQ(part.QueryInterface(IUniqueIdAllocator::kIid, &found), S_OK);
  // The query is answered by the owner, and the owner counts it.
  EXPECT_EQ(found, &owner);
  EXPECT_EQ(owner.questions, 1);
}

TEST(UniqueIdTest, AllocatesSlotZeroFirstAndCountsUses) {
  KEPCore::UniqueIdAllocator allocator;
  std::uint32_t id = 99;
  ASSERT_EQ(allocator.Allocate(&id), S_OK);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(allocator.ReleaseId(0), S_OK);
  // Once an id's uses reach zero, a further release is refused.
  EXPECT_EQ(allocator.ReleaseId(0), E_FAIL);
  ASSERT_EQ(allocator.Allocate(&id), S_OK);
  // The freed id 0 is not handed out again at once; the next id is 1.
  EXPECT_EQ(id, 1u);
  // AddRefId raises the uses to 2, so two releases succeed and a third fails.
  EXPECT_EQ(allocator.AddRefId(1), S_OK);
  EXPECT_EQ(allocator.ReleaseId(1), S_OK);
  EXPECT_EQ(allocator.ReleaseId(1), S_OK);
  EXPECT_EQ(allocator.ReleaseId(1), E_FAIL);
  // Ids beyond the last slot are refused, not written past the table.
  EXPECT_EQ(allocator.AddRefId(255u << 16), E_INVALIDARG);
  EXPECT_EQ(allocator.ReleaseId(0xFFFFFFFFu), E_INVALIDARG);
}

TEST(UniqueIdTest, MovesToTheNextSlotAndRefusesWhenAllAreUsedUp) {
  KEPCore::UniqueIdAllocator allocator;
  std::uint32_t id = 0;
  // 0xFFFF allocations fill slot 0 with ids 0 to 0xFFFE.
  for (std::uint32_t n = 0; n < 0xFFFF; ++n) ASSERT_EQ(allocator.Allocate(&id), S_OK);
  EXPECT_EQ(id, 0xFFFEu);
  ASSERT_EQ(allocator.Allocate(&id), S_OK);
  // The slot number is kept in the high 16 bits, so slot 1 begins at 0x10000.
  EXPECT_EQ(id, 0x10000u);  // slot 1, generation 0
  std::uint32_t last = id;
  bool increasing = true;
  // Together with the earlier allocations this makes 255 * 0xFFFF in all, filling slots 0 to 254
  // and ending at (254 << 16) + 0xFFFE.
  for (std::uint32_t n = 1; n < 254u * 0xFFFF; ++n) {
    if (allocator.Allocate(&id) != S_OK) FAIL() << "allocation " << n << " failed";
    increasing = increasing && id > last;
    last = id;
  }
  EXPECT_TRUE(increasing);
  EXPECT_EQ(id, 254u * 0x10000u + 0xFFFEu);
  EXPECT_EQ(allocator.Allocate(&id), E_FAIL);
  // Slot 254 is still within range for AddRefId, while slot 255 is refused as in the earlier test.
  EXPECT_EQ(allocator.AddRefId(254u << 16), S_OK);
}

}  // namespace
