// Binary streams on the stream elements of compound files, made through the stream class objects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "framework/stream/StreamClasses.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "platform/Storage.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::GetterAddRefs;
using StorageStreamTest = rwtest::FrameworkTest;

// Dereferences the decode result unchecked, so the test folder path must be valid UTF-8.
std::u16string TestFile(const char* name) { return *rw::text::DecodeUtf8(rw::test::TestHome() + "/" + name); }

// Creates the compound file, replacing any existing one, with exclusive read-write access. A
// failure is reported non-fatally and a null root is returned.
ComPtr<IStorage> NewFile(const char* name) {
  ComPtr<IStorage> root;
  EXPECT_EQ(S_OK,
            StgCreateDocfile(TestFile(name).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                             GetterAddRefs(root)));
  return root;
}

// Opens read-only and denies writers by default; a failure is reported non-fatally and a null root
// is returned.
ComPtr<IStorage> OpenFile(const char* name, DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE) {
  ComPtr<IStorage> root;
  EXPECT_EQ(S_OK, StgOpenStorage(TestFile(name).c_str(), nullptr, mode, nullptr, 0, GetterAddRefs(root)));
  return root;
}

TEST_F(StorageStreamTest, AStreamWrittenIntoAnElementReadsBackAfterTheFileIsReopened) {
  IBinInStreamClass* inClass = BinInStreamClassAccessor::Get();
  IBinOutStreamClass* outClass = BinOutStreamClassAccessor::Get();
  {
    ComPtr<IStorage> root = NewFile("element.stg");
    ComPtr<IBinOutStream> out;
    // The element is written as "WindS" and read back below as "winds", so the lookup must match
    // element names regardless of case.
    ASSERT_EQ(S_OK, outClass->CreateOnStorageElement(root.get(), KEP::String("WindS"), GetterAddRefs(out)));
    out->WriteLong(2);
    out->WriteKEPId(0x80000123u);
    out->WriteLong(-7);
    // The element is written when the stream goes (tables included), the file when the storage goes.
  }
  ComPtr<IStorage> root = OpenFile("element.stg");
  ComPtr<IBinInStream> in;
  ASSERT_EQ(S_OK,
            inClass->CreateOnStorageElement(nullptr, root.get(), KEP::String("winds"), GetterAddRefs(in)));
  std::int32_t value = 0;
  KEPId id = 0;
  EXPECT_EQ(S_OK, in->ReadLong(&value));
  EXPECT_EQ(2, value);
  EXPECT_EQ(S_OK, in->ReadKEPId(&id));
  EXPECT_EQ(0x80000123u, id);
  EXPECT_EQ(S_OK, in->ReadLong(&value));
  EXPECT_EQ(-7, value);
  // A status of 0 (S_OK) after all three reads shows that none of them left the stream in error.
  EXPECT_EQ(0, in->GetStatus());
}

TEST_F(StorageStreamTest, FailuresGiveNoStream) {
  IBinInStreamClass* inClass = BinInStreamClassAccessor::Get();
  IBinOutStreamClass* outClass = BinOutStreamClassAccessor::Get();
  {
    ComPtr<IStorage> root = NewFile("failures.stg");
    ComPtr<IStream> junk;
    // Junk holds three raw bytes, too few for a stream header, so opening it must fail as bad data
    // (E_FAIL) and not as a missing element.
    ASSERT_EQ(S_OK, root->CreateStream(u"Junk", STGM_CREATE | STGM_WRITE, GetterAddRefs(junk)));
    ASSERT_EQ(S_OK, junk->Write("abc", 3, nullptr));
  }
  ComPtr<IStorage> root = OpenFile("failures.stg");
  ComPtr<IBinInStream> in;
  // For a missing element the storage's own STG_E_FILENOTFOUND comes back unchanged.
  EXPECT_EQ(STG_E_FILENOTFOUND,
            inClass->CreateOnStorageElement(nullptr, root.get(), KEP::String("Macros"), GetterAddRefs(in)));
  EXPECT_FALSE(in);
  EXPECT_EQ(E_FAIL,
            inClass->CreateOnStorageElement(nullptr, root.get(), KEP::String("Junk"), GetterAddRefs(in)));
  EXPECT_FALSE(in);
  ComPtr<IBinOutStream> out;
  // The root was opened read-only, so creating a new element is refused with access denied.
  EXPECT_EQ(STG_E_ACCESSDENIED,
            outClass->CreateOnStorageElement(root.get(), KEP::String("New"), GetterAddRefs(out)));
  EXPECT_FALSE(out);
  // Something that is not a storage.
  ComPtr<IBinOutStream> memory;
  ASSERT_EQ(S_OK, outClass->CreateInMemory(16, GetterAddRefs(memory)));
  // An object without the storage interface is rejected with E_NOINTERFACE.
  EXPECT_EQ(E_NOINTERFACE,
            outClass->CreateOnStorageElement(memory.get(), KEP::String("X"), GetterAddRefs(out)));
}

}  // namespace
