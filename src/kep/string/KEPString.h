// KEP::String: handle of a reference-counted, copy-on-write UTF-16 text. Copies share the text;
// a change first gives the handle its own copy. Equality ignores case, ordering does not.
#pragma once

#include <QString>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "kep/string/IOVAString.h"
#include "platform/Bstr.h"
#include "platform/Resources.h"

namespace KEP {

class StringRep;

class String {
 public:
  // The shared empty text.
  String();
  // Narrow text in the ANSI code page (Windows-1252). Null or empty gives the empty text.
  String(const char* ansi);
  // Zero-terminated UTF-16 text. Null or empty gives the empty text.
  String(const WCHAR* text);
  // `n` UTF-16 units; they must hold no NUL (a NUL is reported and ends the text). n <= 0 gives
  // the empty text.
  String(const WCHAR* text, int n);
  // Zero-terminated 32-bit code points, converted to UTF-16 (surrogate pairs above U+FFFF; values
  // that are not Unicode scalar values become U+FFFD).
  String(const wchar_t* text);
  // UTF-8 up to the first NUL byte; bytes that are not valid UTF-8 are read as ANSI instead.
  String(const std::string& utf8);
  // `n` copies of `unit`; when `unit` is 0, an empty text with room for `n` units.
  String(int n, WCHAR unit);
  // The string `id` of the module's compiled-in string table (rw::RegisterStringTable), as read
  // into a buffer of `maxLength` units: at most maxLength - 1 units of it, cut at a NUL. The empty
  // text when the module has no such string or maxLength is below 1. Room for at least
  // max(32, maxLength + 1) units.
  String(rw::ModuleHandle module, std::uint32_t id, int maxLength);
  // Shares a native rep (adding a reference) or copies the text of any other implementation.
  // Null gives the empty text. The caller keeps its reference.
  explicit String(IOVAString* text);
  // Takes over a BSTR: copies its zero-terminated text and frees it. Null gives the empty text.
  static String FromBSTR(BSTR owned);

  String(const String& other);
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* ansi);
  String& operator=(IOVAString* text);
  ~String();

  // Units including the terminator (Len() + 1).
  int Count() const;
  // Units without the terminator.
  int Len() const;
  // The zero-terminated units; valid until the handle changes or dies.
  const WCHAR* Chars() const { return mChars; }
  std::u16string_view View() const;

  // True when both share one text, or when the lengths match and the texts differ only in ASCII
  // letter case.
  friend bool operator==(const String& a, const String& b);
  friend bool operator!=(const String& a, const String& b) { return !(a == b); }
  // Case-sensitive order of the UTF-16 units as unsigned numbers; the order of maps keyed by String.
  friend bool operator<(const String& a, const String& b);

  String& operator+=(const String& other);
  String& operator+=(const char* ansi);

  // Each unit cut to its low byte (no code-page conversion).
  std::string AsNarrow() const;
  // ASCII case mapping; every unit outside A-Z / a-z stays as it is.
  void MakeUpper();
  void MakeLower();

  // First index at or after `start` where `other` follows in full (case-sensitive); -1 when none
  // or when `start` is not a valid index (reported).
  int Find(const String& other, int start = 0) const;
  // First index at or after `start` holding the character `c`; only ASCII characters (below 0x80)
  // can be found. -1 when none; a start not below Count() is reported and gives -1.
  int FindChar(char c, int start = 0) const;
  // Up to `n` units from `start`, clamped to the text; checks the texts' invariants.
  String Mid(int start, int n) const;
  // The same as Mid without the checks.
  String Substring(int start, int n) const;

  // Empties the text, keeping its capacity.
  void Clear();
  // The text as an interface pointer with one new reference.
  IOVAString* GetInterface() const;
  // Takes over the caller's reference: a native rep becomes this handle's text, any other
  // implementation is copied and released. Null gives the empty text.
  void Attach(IOVAString* text);

  // Members kept with the same rules that the rest of the system does not call.
  // Case-insensitive equality (ASCII letters) of texts of equal length.
  bool IsEqualNoCase(const String& other) const;
  // True for an empty text or a text of blanks (0x20) only.
  bool IsBlank() const;
  // Stores `unit` at `index`; nothing when the index is not below Len().
  void SetAt(int index, WCHAR unit);
  // Stores the ANSI character `c` at `index`; nothing when the index is not below Len().
  void SetAt(int index, char c);
  // A new BSTR of Count() units (the terminator included); null when allocation fails.
  BSTR CopyBSTR() const;
  // Makes the text empty in a rep of this handle's own with room for `n` units and a terminator
  // (the present rep when it is unshared and large enough, else a new one; n <= 0 counts as 0)
  // and answers its first unit. Units written there do not become the text, which stays empty;
  // the unit after the n units is NUL, so a reader never runs past the block. Valid until the
  // handle changes or dies. Throws std::bad_alloc or std::length_error as a new rep does.
  WCHAR* GetBuffer(int n);
  // Releases the rep; the handle is then the empty text (never a handle without a rep, which
  // every later use, destruction included, would crash on).
  void Detach();
  // First index at or after `start` whose unit is not in `set`; -1 when none or start >= Count().
  int FindFirstNotOf(const String& set, int start) const;
  // Last index holding `unit`; -1 when none.
  int FindLast(WCHAR unit) const;
  // Last index at or before `start` whose unit is not in `set`; -1 when none.
  int FindLastNotOf(const String& set, int start) const;
  // Last index at or before `start` whose unit differs from `unit`; -1 when none.
  int FindLastNot(WCHAR unit, int start) const;
  // Natural order of narrow texts: at the first differing byte, when neither byte is a letter
  // and the lengths differ, the shorter text comes first; otherwise the bytes decide (as signed
  // 8-bit values). A text that ends first comes first. Negative, 0 or positive; null is empty.
  static int NaturalCompare(const char* a, const char* b);

  // Checks appending; reported through the assertion facility. True when it passed. Runs once
  // when the library is loaded.
  static bool SelfTest();
  // The result of the run made when the library was loaded (false if it has not run).
  static bool LoadTimeSelfTestPassed();

 private:
  explicit String(StringRep* rep);  // takes over one reference
  StringRep* Rep() const;
  void Reset(StringRep* rep);  // takes over one reference, releases the old rep
  void MakeUnique();
  void Reallocate(std::uint32_t capacity);
  bool CheckInvariant() const;

  WCHAR* mChars;  // first unit of the rep's text; the rep header lies just before it
};

// The QString's UTF-16 units (up to a NUL, should it hold one).
String ToKepString(const QString& text);
// The text's UTF-16 units as a QString.
QString ToQString(const String& text);
// UTF-16 to UTF-8. A lone surrogate throws std::range_error.
std::string ToUtf8String(const String& text);
// Writes the UTF-8 form of the text. A lone surrogate throws std::range_error.
void WriteWideAsUtf8(std::ostream& out, const String& text);

}  // namespace KEP
