// The stream form of KEP::String (the UTF-16 string record) and of narrow string records, as free
// functions over the stream interfaces, so that the string library needs no stream library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/string/KEPString.h"

namespace KEP {

// Reads a UTF-16 string record: record version 1, unit count including the terminating NUL, the
// units. Answers S_OK; 0x80048204 for another record version; E_FAIL for a count of 0, a last
// unit that is not NUL, a NUL inside the text, or a stream that ends early. `out` is the empty
// string on failure. Memory grows only as the units actually arrive.
HRESULT ReadString(IBinInStream& in, String& out);
// The text of a string record from its units: `count` UTF-16LE units, the terminator included, at
// `units` (any alignment). `ok` is false, and the text empty, for a count of 0 or above the
// largest, a last unit that is not NUL, or a NUL inside the text.
String StringFromRecordUnits(const std::uint8_t* units, std::uint32_t count, bool& ok);
// A whole, well-formed UTF-16 string record read in place from the bytes [cursor, end): on
// success `ok` is true and `cursor` moves past the record. Anything else (too few bytes, another
// record version, a malformed text) gives `ok` false, the empty text and `cursor` unchanged, so
// that the caller can read the record the long way and meet its failure there.
String StringRecordInPlace(const std::uint8_t*& cursor, const std::uint8_t* end, bool& ok);
// Short texts met while reading a long run of records (the labels and names of a fixture
// definition repeat a great deal), kept so that a text met again shares the one made before
// instead of allocating its own copy; copies of a KEP::String share their text until one changes,
// so nobody sees the difference. A text evicts the one kept in its slot, if any. The texts are
// handed out by reference, so a reader that only copies them into their records pays no count
// for a text in between.
class RecentTexts {
 public:
  // Texts of up to this many units are kept.
  static constexpr std::uint32_t kMaxUnits = 32;

  RecentTexts();
  ~RecentTexts();
  RecentTexts(const RecentTexts&) = delete;
  RecentTexts& operator=(const RecentTexts&) = delete;

  // The kept text whose units are the `length` UTF-16LE units at `units` (any alignment), or null.
  // The empty text for a length of 0.
  const String* Find(const std::uint8_t* units, std::uint32_t length) const;
  // Takes the text over: kept when it is short enough, else held until the next text comes. The
  // text as kept or held.
  const String& Keep(String&& text);

 private:
  static constexpr std::size_t kSlots = 256;
  static std::size_t SlotOf(const std::uint8_t* units, std::uint32_t length);
  std::unique_ptr<String[]> mSlots;  // made on the first Keep
  String mHeld;                      // the last text too long to keep
  const String mEmpty;
};
// The string record at `cursor` read in place as a text of `recent` (shared with an equal one
// kept there, else made and kept or held): valid until the next text goes through `recent`. On
// success `cursor` moves past the record; null, with `cursor` unchanged, where StringRecordInPlace
// would answer `ok` false.
const String* StringRecordInPlace(const std::uint8_t*& cursor, const std::uint8_t* end, RecentTexts& recent);

// The largest unit count of a string record that can be read (a KEP::String counts in an int).
inline constexpr std::uint32_t kMaxStringRecordUnits = 0x3FFFFFFFu;

// Writes the UTF-16 string record of `text`; the stream's status.
HRESULT WriteString(IBinOutStream& out, const String& text);

// Reads `count` raw bytes into `bytes` in slices, so that a count larger than the stream costs no
// more memory than the bytes the stream holds. The stream's status; `bytes` is empty on failure.
HRESULT ReadBytesBounded(IBinInStream& in, std::uint64_t count, std::vector<std::uint8_t>& bytes);

// A narrow record's text: Latin-1 bytes up to the first NUL byte.
String FromLatin1(const std::uint8_t* bytes, std::size_t length);
// The narrow form written for a string: each unit cut to its low byte, up to the first NUL byte.
std::string ToNarrowRecordText(const String& text);

}  // namespace KEP
