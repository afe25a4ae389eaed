// The string interface of KEP::StringRep, and strings made from other implementations of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kep/string/KEPString.h"
#include "kep/string/StringRep.h"
#include "support/TestSupport.h"

namespace {

using KEP::IOVAString;
using KEP::String;

// Holds the interface of a string for one test, with the reference GetInterface gave.
struct Iface {
  // Takes the reference GetInterface adds, which the destructor releases, so each test leaves the
  // count as it found it.
  explicit Iface(const String& s) : p(s.GetInterface()) {}
  ~Iface() { p->Release(); }
  IOVAString* operator->() const { return p; }
  IOVAString* p;
};

// The three IIDs get the same pointer with an added reference, released in the loop. Any other IID
// gets E_NOINTERFACE and a null out; out starts at 1 to show it is written. A null out gets
// E_POINTER.
TEST(StringRepTest, QueryInterfaceAnswersItsThreeIds) {
  const String s("abc");
  Iface i(s);
  for (const IID& iid : {IID_IUnknown, KEP::IID_IOVAString, KEP::IID_IOVAStringRep}) {
    void* out = nullptr;
    EXPECT_EQ(i->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(i.p));
    i->Release();
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(i->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(i->QueryInterface(KEP::IID_IOVAString, nullptr), E_POINTER);
}

// GetKind names the native rep, while GetInfo reports UTF-16 content and length 3. GetCapacity's
// 31 leaves out the terminator's unit of the 32-unit block. flag starts at 7 to show each call
// writes it.
TEST(StringRepTest, ReportsItsText) {
  const String s("abc");
  Iface i(s);
  VARIANT_BOOL flag = 7;
  ULONG n = 0;
  int kind = 0;
  EXPECT_EQ(i->GetKind(), KEP::kStringKindNative);
  EXPECT_EQ(i->GetInfo(&n, &kind), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(kind, KEP::kStringKindUtf16);
  EXPECT_EQ(i->GetLength(&n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(i->Length(), 3u);
  EXPECT_EQ(i->GetCapacity(&n), S_OK);
  EXPECT_EQ(n, 31u);
  EXPECT_EQ(i->IsEmpty(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(i->IsShared(&flag), S_OK);
  // IsShared reports 1 here, as VARIANT_BOOL results in this file do for shared.
  EXPECT_EQ(flag, 1);  // the handle and the interface
  EXPECT_EQ(std::u16string(i->Chars()), u"abc");
  // A native rep exposes no narrow characters and does not implement Reserved.
  EXPECT_EQ(i->NarrowChars(), nullptr);
  EXPECT_EQ(i->Reserved(), E_NOTIMPL);

  Iface empty{String()};
  EXPECT_EQ(empty->IsEmpty(&flag), S_OK);
  EXPECT_EQ(flag, 1);
}

// The rep's IsEqual compares exactly, so "abc" against "ABC" is false even though String's ==
// ignores case. True is VARIANT_TRUE (-1), including a rep compared with itself.
TEST(StringRepTest, IsEqualIsCaseSensitive) {
  const String lower("abc"), upper("ABC"), again("abc");
  Iface a(lower), b(upper), c(again);
  VARIANT_BOOL equal = 5;
  EXPECT_EQ(a->IsEqual(b.p, &equal), S_OK);
  EXPECT_EQ(equal, 0);
  EXPECT_TRUE(lower == upper);
  EXPECT_EQ(a->IsEqual(c.p, &equal), S_OK);
  EXPECT_EQ(equal, -1);
  EXPECT_EQ(a->IsEqual(a.p, &equal), S_OK);
  EXPECT_EQ(equal, -1);
}

// CopyToBSTR frees whatever BSTR the out parameter holds and writes a new one, or null for empty
// text; a null out gives E_FAIL. The BSTR length 3 counts the terminator.
TEST(StringRepTest, CopiesOut) {
  Iface two{String("ab")};
  BSTR bstr = SysAllocString(u"previous");  // freed by CopyToBSTR
  EXPECT_EQ(two->CopyToBSTR(&bstr), S_OK);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 3u);
  EXPECT_EQ(std::u16string(bstr), u"ab");
  Iface empty{String()};
  EXPECT_EQ(empty->CopyToBSTR(&bstr), S_OK);  // frees the one above
  EXPECT_EQ(bstr, nullptr);
  EXPECT_EQ(two->CopyToBSTR(nullptr), E_FAIL);

  WCHAR buffer[3] = {1, 1, 1};
  // CopyTo takes bytes. "ab" and its terminator need 6, so 5 fails and leaves the buffer
  // untouched.
  EXPECT_EQ(two->CopyTo(5, buffer), E_FAIL);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(two->CopyTo(6, buffer), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"ab");

  VARIANT v;
  // ToVariant makes a VT_BSTR with the same 3-unit length; the caller frees it.
  EXPECT_EQ(two->ToVariant(&v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"ab");
  EXPECT_EQ(SysStringLen(v.bstrVal), 3u);
  SysFreeString(v.bstrVal);
}

// CreateEmpty(40) makes a rep whose GetCapacity reports 40. SetFromBSTR writes only into an
// unshared rep with room for the text and its terminator.
TEST(StringRepTest, SetFromBstrOnlyChangesAnUnsharedRepThatFits) {
  IOVAString* created = nullptr;
  Iface probe{String()};
  ASSERT_EQ(probe->CreateEmpty(40, &created), S_OK);
  ULONG capacity = 0;
  EXPECT_EQ(created->GetCapacity(&capacity), S_OK);
  EXPECT_EQ(capacity, 40u);

  BSTR text = SysAllocString(u"hello");
  EXPECT_EQ(created->SetFromBSTR(text), S_OK);
  EXPECT_EQ(std::u16string(created->Chars()), u"hello");
  EXPECT_EQ(created->Length(), 5u);

  BSTR tooLong = SysAllocString(std::u16string(41, u'x').c_str());  // 41 units need 42
  EXPECT_EQ(created->SetFromBSTR(tooLong), E_FAIL);
  BSTR withNul = SysAllocStringLen(u"ab\0cd", 5);
  EXPECT_EQ(created->SetFromBSTR(withNul), S_OK);
  EXPECT_EQ(created->Length(), 2u);  // never a NUL inside the text

  // A second reference makes the rep shared, so SetFromBSTR refuses.
  created->AddRef();  // now shared
  EXPECT_EQ(created->SetFromBSTR(text), E_FAIL);
  // Back to one reference; a null BSTR then empties the text.
  created->Release();
  EXPECT_EQ(created->SetFromBSTR(nullptr), S_OK);
  EXPECT_EQ(created->Length(), 0u);

  // The shared empty rep refuses every change.
  EXPECT_EQ(probe->SetFromBSTR(text), E_FAIL);
  SysFreeString(text);
  SysFreeString(tooLong);
  SysFreeString(withNul);
  created->Release();
}

TEST(StringRepTest, NativeRepsAreSharedAndAttachTakesTheReference) {
  const String original("shared");
  IOVAString* p = original.GetInterface();  // 2 references
  const String viaConstructor(p);           // 3: shares, the caller keeps its reference
  EXPECT_EQ(viaConstructor.Chars(), original.Chars());
  String attached;
  attached.Attach(p);  // still 3: our reference moved into the handle
  EXPECT_EQ(attached.Chars(), original.Chars());
  // A fresh GetInterface makes 4; its Release returns 3, for original, viaConstructor and
  // attached.
  IOVAString* probe = original.GetInterface();
  EXPECT_EQ(probe->Release(), 3u);

  String assigned;
  // Assigning an interface pointer of a native rep also shares the block.
  assigned = probe;
  EXPECT_EQ(assigned.Chars(), original.Chars());
}

// A text component that is not a rep: offers its text as UTF-16 through CopyTo, or only as BSTR.
class ForeignString : public IOVAString {
 public:
  // Lives on the stack with refs starting at 1 for the test itself. AddRef and Release only count,
  // and Destroy does nothing, so tests can read refs afterwards.
  ForeignString(std::u16string text, int kind, bool copyWorks = true)
      : mText(std::move(text)), mKind(kind), mCopyWorks(copyWorks) {}
  ~ForeignString() = default;
  int refs = 1;
  // What GetInfo claims and what CopyTo writes may differ from the text, as a faulty peer's would.
  ULONG claimedLength = static_cast<ULONG>(-1);
  bool terminate = true;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT SetFromBSTR(BSTR) override { return E_NOTIMPL; }
  HRESULT CopyToBSTR(BSTR* out) override {
    *out = SysAllocStringLen(mText.data(), static_cast<std::uint32_t>(mText.size()));
    return S_OK;
  }
  HRESULT IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetLength(ULONG*) override { return E_NOTIMPL; }
  HRESULT IsEqual(IOVAString*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsShared(VARIANT_BOOL*) override { return E_NOTIMPL; }
  int GetKind() override { return mKind; }
  HRESULT CopyTo(ULONG bytes, void* destination) override {
    if (!mCopyWorks) return E_FAIL;
    // The byte count becomes whole units. Units past the text are 0, or '!' when terminate is
    // false, to give the reader an unterminated copy.
    const std::size_t units = bytes / sizeof(WCHAR);
    for (std::size_t i = 0; i < units; ++i) {
      static_cast<WCHAR*>(destination)[i] = i < mText.size() ? mText[i] : (terminate ? 0 : u'!');
    }
    return S_OK;
  }
  HRESULT GetInfo(ULONG* length, int* kind) override {
    *length = claimedLength != static_cast<ULONG>(-1) ? claimedLength : static_cast<ULONG>(mText.size());
    *kind = mKind == KEP::kStringKindNative ? KEP::kStringKindUtf16 : mKind;
    return S_OK;
  }
  HRESULT GetCapacity(ULONG*) override { return E_NOTIMPL; }
  HRESULT CreateEmpty(ULONG, IOVAString**) override { return E_NOTIMPL; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT ToVariant(VARIANT*) override { return E_NOTIMPL; }
  ULONG Length() override { return static_cast<ULONG>(mText.size()); }
  void Destroy() override {}
  const WCHAR* Chars() override { return mText.c_str(); }
  const char* NarrowChars() override { return nullptr; }

 private:
  std::u16string mText;
  int mKind;
  bool mCopyWorks;
};

// A String copies any IOVAString that is not its own rep: UTF-16 kinds through CopyTo, kind 0
// through CopyToBSTR, and a failing CopyTo falls back to the BSTR.
TEST(StringRepTest, OtherImplementationsAreCopied) {
  ForeignString utf16(u"through CopyTo", KEP::kStringKindUtf16);
  EXPECT_EQ(std::u16string(String(&utf16).View()), u"through CopyTo");

  ForeignString bstrOnly(u"through BSTR", 0);
  EXPECT_EQ(std::u16string(String(&bstrOnly).View()), u"through BSTR");

  ForeignString copyFails(u"fallback", KEP::kStringKindUtf16, false);
  EXPECT_EQ(std::u16string(String(&copyFails).View()), u"fallback");

  // Claims to be a native rep but is not one: copied, never cast.
  ForeignString impostor(u"impostor", KEP::kStringKindNative);
  EXPECT_EQ(std::u16string(String(&impostor).View()), u"impostor");

  // Unterminated units and a NUL inside: the string stops at the first NUL or the claimed length.
  ForeignString unterminated(u"abc", KEP::kStringKindUtf16);
  unterminated.terminate = false;
  EXPECT_EQ(std::u16string(String(&unterminated).View()), u"abc");
  ForeignString inner(std::u16string(u"ab\0cd", 5), KEP::kStringKindUtf16);
  EXPECT_EQ(std::u16string(String(&inner).View()), u"ab");
  ForeignString huge(u"big", KEP::kStringKindUtf16);
  huge.claimedLength = 0xFFFFFFFFu - 1;  // refused, then taken through the BSTR
  EXPECT_EQ(std::u16string(String(&huge).View()), u"big");

  // Attach copies and hands back the caller's reference.
  ForeignString attachedText(u"attached", 0);
  attachedText.refs = 2;
  String s;
  s.Attach(&attachedText);
  EXPECT_EQ(std::u16string(s.View()), u"attached");
  EXPECT_EQ(attachedText.refs, 1);

  // Every foreign object ends at 1, so the String constructor released whatever references it
  // took.
  for (ForeignString* f : {&utf16, &bstrOnly, &copyFails, &impostor, &unterminated, &inner, &huge}) {
    EXPECT_EQ(f->refs, 1);
  }
}

// The rep's IsEqual against another implementation answers false with S_OK and trips one
// assertion, although both texts are "abc".
TEST(StringRepTest, IsEqualWithAnotherImplementationIsReported) {
  Iface mine{String("abc")};
  ForeignString other(u"abc", KEP::kStringKindUtf16);
  rw::test::AssertionCounter counter;
  VARIANT_BOOL equal = 1;
  EXPECT_EQ(mine->IsEqual(&other, &equal), S_OK);
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace
