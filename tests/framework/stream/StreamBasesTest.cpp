// The do-nothing stream bases and the header-only reader.
#include <gtest/gtest.h>

#include "framework/stream/BinIStream.h"
#include "framework/stream/BinOStream.h"
#include "framework/stream/StreamTestSupport.h"

namespace {

using rw::test::ByteBuilder;
using rw::test::Bytes;

// Adds nothing to the base input stream except an empty memory carrier, so every call below
// reaches the base behaviour.
struct BareIn : KEPCore::BinIStream {
  BareIn() : BinIStream(std::make_unique<KEPCore::MemoryBuffer>()) {}
};

// Overrides only WriteRegisteredObject and leaves every other operation to the base.
struct BareOut : KEPCore::BinOStream {
  BareOut() : BinOStream(std::make_unique<KEPCore::MemoryBuffer>()) {}
  HRESULT WriteRegisteredObject(IUnknown*) override { return S_OK; }
};

TEST(StreamBasesTest, EveryOperationAnswersNotImplemented) {
  BareIn in;
  // The outputs start out non-null or nonzero, so the checks show that each failing call clears
  // its output.
  void* found = &in;
  std::int32_t value = 5;
  IPersistObject* object = reinterpret_cast<IPersistObject*>(&in);
  EXPECT_EQ(in.QueryInterface(IBinInStream::kIid, &found), E_NOTIMPL);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(in.ReadLong(&value), E_NOTIMPL);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(in.ReadObject(&object), E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(in.GetStatus(), E_NOTIMPL);
  EXPECT_EQ(in.GetObjectRegistry(), nullptr);
  // Reference counting also answers E_NOTIMPL, cast to ULONG, instead of a count.
  EXPECT_EQ(in.AddRef(), static_cast<ULONG>(E_NOTIMPL));

  BareOut out;
  EXPECT_EQ(out.WriteLong(1), E_NOTIMPL);
  EXPECT_EQ(out.WriteObject(nullptr), E_NOTIMPL);
  EXPECT_EQ(out.Release(), static_cast<ULONG>(E_NOTIMPL));
  EXPECT_EQ(out.Carrier()->Size(), 0u);  // nothing was written
}

TEST(StreamBasesTest, HeaderOnlyReaderReadsTheVersion) {
  // Empty data and non-header text both read as version 1; a header built with version 5 reads as
  // 5, and the default header as 9.
  const std::pair<Bytes, std::uint32_t> cases[] = {
      {{}, 1u},
      {{'t', 'e', 'x', 't'}, 1u},
      {ByteBuilder().header(0, 0, 3, 5).bytes(), 5u},
      {ByteBuilder().header().u32(7).bytes(), 9u},
  };
  for (const auto& [bytes, version] : cases) {
    KEPCore::MemoryBuffer carrier;
    if (!bytes.empty()) carrier.Put(bytes.data(), bytes.size());
    {
      KEPCore::VersionBinIStream reader(carrier);
      EXPECT_EQ(reader.Version(), version);
    }
    // The reader only borrows the carrier, so the carrier still holds every byte after the reader
    // is gone.
    EXPECT_EQ(carrier.Size(), bytes.size());  // borrowed, not taken
  }
}

}  // namespace
