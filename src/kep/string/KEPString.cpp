// KEP::String: construction, copy on write, growth, comparison, searches and conversions.
#include "kep/string/KEPString.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "kep/string/StringRep.h"
#include "platform/Assert.h"
#include "platform/Text.h"

namespace KEP {

namespace {

// A rep for `length` units of `text` with one reference; the shared empty rep for no units.
StringRep* MakeRep(const WCHAR* text, std::size_t length) {
  // An empty request never allocates. It hands out the process-wide empty rep with one more
  // reference, so empty handles share one block and the caller still owns exactly one reference to
  // release.
  if (length == 0) {
    StringRep* empty = StringRep::Empty();
    empty->AddRef();
    return empty;
  }
  return StringRep::Create(text, length);
}

// The view need not be terminated, because its size alone bounds the copy.
StringRep* MakeRep(std::u16string_view text) { return MakeRep(text.data(), text.size()); }

StringRep* FromAnsi(const char* ansi) {
  if (ansi == nullptr) return MakeRep(nullptr, 0);
  // Converts from Windows-1252 into a temporary UTF-16 string, then copies that into a rep. An
  // empty result lands on the shared empty rep through MakeRep.
  return MakeRep(rw::text::FromWindows1252(std::string_view(ansi)));
}

// A rep of UTF-8 text, or of Windows-1252 text when it is not UTF-8. Plain ASCII, most texts,
// is widened straight into the rep without an intermediate string.
StringRep* FromUtf8Bytes(std::string_view bytes) {
  if (bytes.empty()) return MakeRep(nullptr, 0);
  // A single byte at 0x80 or above sends the whole text through the UTF-8-or-ANSI decoder. Below
  // that, every byte equals its UTF-16 unit.
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return MakeRep(rw::text::FromUtf8OrAnsi(bytes));
  // The extra unit is room for the terminator. For "abc" the rep gets capacity max(32, 4) = 32 and
  // then count 4.
  StringRep* rep = StringRep::Create(bytes.size() + 1);
  WCHAR* units = rep->Data();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    units[i] = static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]));
  units[bytes.size()] = 0;
  rep->SetCount(static_cast<std::uint32_t>(bytes.size() + 1));
  return rep;
}

// The text behind an interface that is not a native rep: through CopyTo when it offers UTF-16,
// otherwise through a BSTR. Its answers are not trusted to be terminated or free of NULs.
StringRep* CopyForeign(IOVAString* p) {
  ULONG length = 0;
  int kind = 0;
  // The direct copy is tried only for UTF-16 content whose reported length is below kMaxCapacity,
  // so length + 1 stays within what Create accepts.
  if (SUCCEEDED(p->GetInfo(&length, &kind)) && kind == kStringKindUtf16 && length < StringRep::kMaxCapacity) {
    StringRep* rep = StringRep::Create(std::size_t{length} + 1);
    // The byte size includes the terminator unit: for length 5 that is 12 bytes.
    if (SUCCEEDED(p->CopyTo((length + 1) * sizeof(WCHAR), rep->Data()))) {
      // The reported length is only an upper bound. BoundedLength stops at the first NUL within
      // it, and SetCount writes the terminator there, so the count matches the zero-terminated
      // text.
      rep->SetCount(static_cast<std::uint32_t>(StringRep::BoundedLength(rep->Data(), length) + 1));
      return rep;
    }
    // When the copy fails, the new rep is dropped and the BSTR route is tried instead.
    rep->Release();
  }
  BSTR text = nullptr;
  // After a failed call the pointer is not used: it is reset to null and the text counts as empty.
  if (FAILED(p->CopyToBSTR(&text))) text = nullptr;
  // Again the text is cut at the first NUL inside the BSTR's stated length.
  const std::size_t n = text == nullptr ? 0 : StringRep::BoundedLength(text, SysStringLen(text));
  StringRep* rep = nullptr;
  // MakeRep can throw. The catch frees the BSTR before rethrowing, so the BSTR is freed on both
  // paths.
  try {
    rep = MakeRep(text, n);
  } catch (...) {
    SysFreeString(text);
    throw;
  }
  SysFreeString(text);
  return rep;
}

// Shares a native rep or copies any other implementation; one new reference for the caller.
StringRep* FromInterface(IOVAString* p) {
  if (p == nullptr) return MakeRep(nullptr, 0);
  // Only an object that is really a rep is shared. The AddRef gives the new handle its own
  // reference while the caller keeps theirs.
  if (StringRep* native = StringRep::FromInterface(p)) {
    native->AddRef();
    return native;
  }
  return CopyForeign(p);
}

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  // Surrogate code points and values past U+10FFFF are not Unicode scalar values, so they become
  // U+FFFD.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // Worked example for U+1F600: subtracting 0x10000 gives 0xF600. The high unit is 0xD800 + 0x3D =
  // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

bool InSet(std::u16string_view set, WCHAR unit) { return set.find(unit) != std::u16string_view::npos; }

}  // namespace

// ---- Construction and lifetime ----

String::String(StringRep* rep) : mChars(rep->Data()) {}

String::String() : String(MakeRep(nullptr, 0)) {}

String::String(const char* ansi) : String(FromAnsi(ansi)) {}

String::String(const WCHAR* text)
    : String(MakeRep(text, text == nullptr ? 0 : rw::text::StrLenUTF16(text))) {}

// The handle starts as the empty text, so the early return leaves a valid handle. A NUL inside the
// first n units shortens the copy to the units before it and trips the assertion.
String::String(const WCHAR* text, int n) : String(MakeRep(nullptr, 0)) {
  if (n <= 0 || text == nullptr) return;
  const std::size_t length = StringRep::BoundedLength(text, static_cast<std::size_t>(n));
  RW_ASSERT_MSG(length == static_cast<std::size_t>(n), "nchars == StrLenUTF16(A)");
  Reset(MakeRep(text, length));
  RW_ASSERT_MSG(CheckInvariant(), "Len() == StrLenUTF16(A)");
}

String::String(const wchar_t* text) : String(MakeRep(nullptr, 0)) {
  if (text == nullptr) return;
  std::u16string units;
  // Each wchar_t is taken as one code point. A value of 0x1F600 therefore adds two units and a
  // value of 0x41 adds one.
  for (const wchar_t* p = text; *p != 0; ++p) AppendCodePoint(units, static_cast<std::uint32_t>(*p));
  Reset(MakeRep(units));
}

String::String(const std::string& utf8)
    : String(FromUtf8Bytes(std::string_view(utf8.c_str()))) {}  // up to the first NUL byte

String::String(int n, WCHAR unit) : String(MakeRep(nullptr, 0)) {
  if (n <= 0) return;
  const auto count = static_cast<std::size_t>(n);
  // A zero unit cannot live inside the text. So n NULs become an empty text in a rep of capacity
  // max(32, n + 1).
  if (unit == 0) {
    Reset(StringRep::Create(count + 1));
    return;
  }
  Reset(MakeRep(std::u16string(count, unit)));
}

// The result matches a read into a buffer of maxLength units that needs room for a terminator.
// With maxLength 10 and a 25-unit string, 9 units are kept and the capacity is max(32, 11) = 32.
String::String(rw::ModuleHandle module, std::uint32_t id, int maxLength) : String(MakeRep(nullptr, 0)) {
  if (maxLength < 1) return;
  const auto limit = static_cast<std::size_t>(maxLength);
  const std::optional<std::u16string_view> text = rw::FindStringResource(module, id);
  std::size_t length = 0;
  if (text) {
    length = std::min(text->size(), limit - 1);
    // The kept units are cut again at the first NUL within them.
    length = StringRep::BoundedLength(text->data(), length);
  }
  // For a missing string the length stays 0, so Create copies nothing from the null pointer.
  Reset(StringRep::Create(text ? text->data() : nullptr, length, std::max<std::size_t>(32, limit + 1)));
}

String::String(IOVAString* text) : String(FromInterface(text)) {}

String String::FromBSTR(BSTR owned) {
  StringRep* rep = nullptr;
  try {
    // The length comes from scanning for a NUL, not from SysStringLen, so any units after an
    // embedded NUL are dropped.
    rep = MakeRep(owned, owned == nullptr ? 0 : rw::text::StrLenUTF16(owned));
  } catch (...) {
    SysFreeString(owned);
    throw;
  }
  SysFreeString(owned);
  return String(rep);
}

// Copies share the rep; only its reference count grows.
String::String(const String& other) : mChars(other.mChars) { Rep()->AddRef(); }

// The moved-from handle receives the empty rep with its own reference, so its destructor and any
// later use stay valid. This handle now owns the reference that other held.
String::String(String&& other) noexcept : mChars(other.mChars) {
  StringRep* empty = StringRep::Empty();
  empty->AddRef();
  other.mChars = empty->Data();
}

String& String::operator=(const String& other) {
  // The AddRef comes before Reset releases the old rep. On self-assignment the count is therefore
  // raised before it is lowered, and it never reaches zero.
  other.Rep()->AddRef();
  Reset(other.Rep());
  return *this;
}

String& String::operator=(String&& other) noexcept {
  // The swap hands this handle's old rep to other, whose destructor or next assignment releases
  // it.
  if (this != &other) std::swap(mChars, other.mChars);
  return *this;
}

String& String::operator=(const char* ansi) {
  Reset(FromAnsi(ansi));
  return *this;
}

String& String::operator=(IOVAString* text) {
  Reset(FromInterface(text));
  return *this;
}

String::~String() { Rep()->Release(); }

// The header sits directly before the units, so stepping back sizeof(StringRep) bytes from mChars
// reaches it.
StringRep* String::Rep() const { return StringRep::FromChars(mChars); }

void String::Reset(StringRep* rep) {
  StringRep* old = Rep();
  // The new rep is installed before the old one is released. If the release destroys the old rep,
  // this handle already points elsewhere.
  mChars = rep->Data();
  old->Release();
}

// Holds only when no NUL sits inside the counted units and the terminator is at Len().
bool String::CheckInvariant() const {
  return rw::text::StrLenUTF16(mChars) == static_cast<std::size_t>(Len());
}

// ---- Size and comparison ----

int String::Count() const { return static_cast<int>(Rep()->Count()); }

int String::Len() const { return Count() - 1; }

std::u16string_view String::View() const {
  return std::u16string_view(mChars, static_cast<std::size_t>(Len()));
}

bool operator==(const String& a, const String& b) {
  // Handles sharing one rep are equal without any unit being compared.
  if (a.mChars == b.mChars) return true;
  // Counts are compared first, so texts of different lengths never reach the case-insensitive
  // compare.
  return a.Count() == b.Count() && rw::text::CompareNoCase(a.mChars, b.mChars) == 0;
}

// string_view compares char16_t units as unsigned values, which gives case-sensitive code-unit
// order.
bool operator<(const String& a, const String& b) { return a.View() < b.View(); }

bool String::IsEqualNoCase(const String& other) const {
  if (Len() != other.Len()) return false;
  return rw::text::CompareNoCase(mChars, other.mChars, static_cast<std::size_t>(Len())) == 0;
}

bool String::IsBlank() const {
  const std::u16string_view text = View();
  // An empty view satisfies all_of, so the empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](WCHAR c) { return c == u' '; });
}

int String::NaturalCompare(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::size_t i = 0;
  // Walks the common prefix. Reaching a shared NUL means the texts are equal.
  while (a[i] == b[i]) {
    if (a[i] == '\0') return 0;
    ++i;
  }
  // A text that ends first orders first.
  if (a[i] == '\0') return -1;
  if (b[i] == '\0') return 1;
  // When neither differing byte is a letter, the full lengths decide first. For "9" against "10"
  // the lengths are 1 and 2, giving -1.
  if (!isLetter(a[i]) && !isLetter(b[i])) {
    const std::size_t lengthA = i + std::strlen(a + i);
    const std::size_t lengthB = i + std::strlen(b + i);
    if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
  }
  // Otherwise the bytes decide as signed values. For "a2" against "b1" the result is 'a' - 'b' =
  // -1.
  return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
}

// ---- Copy on write and growth ----

void String::MakeUnique() {
  StringRep* rep = Rep();
  // An unshared rep is edited in place. A shared rep, or the empty rep, is replaced by a private
  // copy with the same units and capacity.
  if (!rep->IsSharedRep()) return;
  Reset(StringRep::Create(rep->Data(), rep->Count() - 1, rep->Capacity()));
}

void String::Reallocate(std::uint32_t capacity) {
  StringRep* rep = Rep();
  // With the same capacity and no sharing there is nothing to do. Otherwise the units move to a
  // fresh rep, which Create makes at least count units large.
  if (capacity == rep->Capacity() && !rep->IsSharedRep()) return;
  Reset(StringRep::Create(rep->Data(), rep->Count() - 1, capacity));
}

String& String::operator+=(const String& other) {
  // Read before anything changes: `other` may be this very handle.
  const std::uint32_t otherCount = other.Rep()->Count();
  MakeUnique();
  const std::uint32_t ownCount = Rep()->Count();
  // The sum is taken in 64 bits so two 32-bit counts cannot wrap. One terminator is dropped:
  // "Hello" (count 6) plus five blanks (count 6) needs 11.
  const std::uint64_t needed = std::uint64_t{ownCount} + otherCount - 1;
  if (needed > Rep()->Capacity()) {
    // Grow by half again (truncated), so that repeated appends take amortised constant time.
    const auto grown = static_cast<std::uint64_t>(static_cast<double>(needed) * 1.5);
    // The throw comes before any reallocation, so an oversized append leaves the text as it was.
    if (needed >= StringRep::kMaxCapacity) throw std::length_error("KEP::String: text too long");
    Reallocate(static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, StringRep::kMaxCapacity)));
  }
  StringRep* rep = Rep();
  // memmove: when appending a string to itself the source is this very block.
  std::memmove(rep->Data() + ownCount - 1, other.mChars, std::size_t{otherCount} * sizeof(WCHAR));
  // The copy carries other's terminator along, and SetCount writes the terminator again at needed
  // - 1.
  rep->SetCount(static_cast<std::uint32_t>(needed));
  return *this;
}

String& String::operator+=(const char* ansi) { return *this += String(ansi); }

WCHAR* String::GetBuffer(int n) {
  // A negative n counts as 0.
  const std::size_t units = n > 0 ? static_cast<std::size_t>(n) : 0;
  StringRep* rep = Rep();
  // The present rep is kept only when it is unshared and already holds n units plus a terminator.
  if (rep->IsSharedRep() || rep->Capacity() < units + 1) Reset(StringRep::Create(units + 1));
  // Count 1 makes the text read as empty, whatever is later written into the buffer.
  Rep()->SetCount(1);
  mChars[units] = 0;
  return mChars;
}

void String::Detach() {
  StringRep* empty = StringRep::Empty();
  empty->AddRef();
  Reset(empty);
}

void String::Clear() {
  StringRep* rep = Rep();
  // A shared rep cannot be emptied in place. A fresh empty rep of the same capacity takes its
  // place, and other handles keep the old text.
  if (rep->IsSharedRep()) {
    Reset(StringRep::Create(rep->Capacity()));
    return;
  }
  rep->SetCount(1);
}

// ---- Conversions and changes ----

std::string String::AsNarrow() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(Len()));
  // Only the low byte survives: U+00E9 becomes 0xE9 and U+0141 becomes 0x41.
  for (WCHAR c : View()) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

void String::MakeUpper() {
  // MakeUnique comes first so the change never shows through other handles. The loop stops at the
  // terminator.
  MakeUnique();
  for (WCHAR* p = mChars; *p != 0; ++p) *p = rw::text::ToUpperAscii(*p);
}

void String::MakeLower() {
  MakeUnique();
  for (WCHAR* p = mChars; *p != 0; ++p) *p = rw::text::ToLowerAscii(*p);
}

void String::SetAt(int index, WCHAR unit) {
  // Out-of-range indexes, including the terminator position, are ignored without a report.
  if (index < 0 || index >= Len()) return;
  // A NUL would cut the text short of its count; it is refused.
  if (!RW_ASSERT(unit != 0)) return;
  MakeUnique();
  mChars[index] = unit;
}

void String::SetAt(int index, char c) {
  // The byte is mapped from Windows-1252 to UTF-16 before it is stored.
  SetAt(index, rw::text::FromWindows1252(static_cast<unsigned char>(c)));
}

BSTR String::CopyBSTR() const { return SysAllocStringLen(mChars, Rep()->Count()); }

IOVAString* String::GetInterface() const {
  StringRep* rep = Rep();
  // The rep itself is the interface. The caller owns the added reference and must release it.
  rep->AddRef();
  return rep;
}

void String::Attach(IOVAString* text) {
  if (text == nullptr) {
    Reset(MakeRep(nullptr, 0));
    return;
  }
  if (StringRep* native = StringRep::FromInterface(text)) {
    Reset(native);  // the caller's reference becomes ours
    return;
  }
  StringRep* copy = nullptr;
  try {
    // The foreign object is released whether copying succeeds or throws, because this call took
    // over the caller's reference.
    copy = CopyForeign(text);
  } catch (...) {
    text->Release();
    throw;
  }
  text->Release();
  Reset(copy);
}

// ---- Searches ----

int String::Find(const String& other, int start) const {
  // A start equal to Len() is accepted, since it is below Count(). From there only an empty
  // pattern can match.
  if (!RW_ASSERT_MSG(start >= 0 && start < Count(), "pos < Count()")) return -1;
  const std::size_t at = View().find(other.View(), static_cast<std::size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int String::FindChar(char c, int start) const {
  if (!RW_ASSERT_MSG(start >= 0 && start < Count(), "start < Count()")) return -1;
  // Sign extension makes every character from 0x80 up unfindable; say so plainly.
  if (static_cast<unsigned char>(c) >= 0x80) return -1;
  const std::size_t at = View().find(static_cast<WCHAR>(c), static_cast<std::size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int String::FindFirstNotOf(const String& set, int start) const {
  // Unlike Find, a bad start here gives -1 without a report.
  if (start < 0 || start >= Count()) return -1;
  for (int i = start; i < Len(); ++i) {
    if (!InSet(set.View(), mChars[i])) return i;
  }
  return -1;
}

int String::FindLast(WCHAR unit) const {
  for (int i = Len() - 1; i >= 0; --i) {
    if (mChars[i] == unit) return i;
  }
  return -1;
}

int String::FindLastNotOf(const String& set, int start) const {
  // The start is clamped to the last index, so a large start searches the whole text. A negative
  // start gives -1.
  for (int i = std::min(start, Len() - 1); i >= 0; --i) {
    if (!InSet(set.View(), mChars[i])) return i;
  }
  return -1;
}

int String::FindLastNot(WCHAR unit, int start) const {
  for (int i = std::min(start, Len() - 1); i >= 0; --i) {
    if (mChars[i] != unit) return i;
  }
  return -1;
}

String String::Mid(int start, int n) const {
  RW_ASSERT_MSG(CheckInvariant(), "Len() == StrLenUTF16(A)");
  const String part = Substring(start, n);
  RW_ASSERT_MSG(part.CheckInvariant(), "Len() == StrLenUTF16(A)");
  return part;
}

String String::Substring(int start, int n) const {
  const int length = Len();
  start = std::clamp(start, 0, length);
  // Both clamps keep the range inside the text. For Len 5, start 3 and n 10, the result is start 3
  // and n 2; start 7 becomes 5 with n 0.
  n = std::clamp(n, 0, length - start);
  // The units are copied into a new rep, and n 0 yields the shared empty text.
  return String(mChars + start, n);
}

// ---- Outward conversions ----

String ToKepString(const QString& text) {
  const auto* units = reinterpret_cast<const WCHAR*>(text.utf16());
  // QString units are read directly. BoundedLength cuts at an embedded NUL, so the constructor's
  // no-NUL assertion holds.
  const std::size_t length = StringRep::BoundedLength(units, static_cast<std::size_t>(text.size()));
  return String(units, static_cast<int>(length));
}

QString ToQString(const String& text) {
  // Unit for unit: QString::fromUtf16 would drop a leading byte-order mark, or byte-swap the whole
  // text after a reversed one.
  return QString(reinterpret_cast<const QChar*>(text.Chars()), static_cast<int>(text.Len()));
}

std::string ToUtf8String(const String& text) { return rw::text::EncodeUtf8(text.View()); }

void WriteWideAsUtf8(std::ostream& out, const String& text) { out << ToUtf8String(text); }

// ---- Load-time check ----

bool String::SelfTest() {
  String str1("Hello");
  str1 += String("     ");
  // Five letters plus five blanks give Len 10 and Count 11. A failure is reported through the
  // assertion facility and returned as false.
  return RW_ASSERT_MSG(str1.Count() == 11, "str1.length() == 10");
}

namespace {
// Zero-initialised before any code runs, then set when the library's static data are initialised.
const bool gLoadTimeSelfTestPassed = String::SelfTest();
}  // namespace

bool String::LoadTimeSelfTestPassed() { return gLoadTimeSelfTestPassed; }

}  // namespace KEP
