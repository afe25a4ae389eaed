// Bytes that are not UTF-8 in the records of a cloud reply. A server whose database keeps a text in
// another encoding sends its bytes as they stand; a JSON reader refuses the whole reply for them
// (JSON texts are UTF-8), so one record's name would stop the page it is on, and every page after
// it, for good. Made UTF-8, the reply reads, and the reader learns which members of which records
// held such bytes, so that only those records answer for them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kel {

// The deepest nesting of objects and arrays that a reader of the replies reads: Qt's reader stops
// at 1024 levels, the JSON kit at fewer. A reply nested deeper is refused by every reader.
inline constexpr std::size_t kMaxReplyDepth = 1024;

// The value of the four hexadecimal digits a JSON \u escape begins `digits` with, or nothing when
// it begins with fewer. Both readers of the replies' texts (the scan's keys, the in-place page
// reader) decode escapes with it.
std::optional<char32_t> HexUnit(std::string_view digits);

struct ReplyMadeUtf8 {
  // The body with each byte that is no part of a well-formed UTF-8 sequence replaced by U+FFFD.
  std::string text;
  // By the record's place in "data": the keys of its members that held such bytes, in their text,
  // their key or anything within them. Each key as the JSON readers read it (escapes decoded) and
  // made UTF-8 (a byte that is not UTF-8 in it read as U+FFFD).
  std::map<std::size_t, std::set<std::string>> members;
};

// Where the bytes that are not UTF-8 of a body stand, when every one stands within a text of a
// record (see MakeRecordTextsUtf8, which makes the body UTF-8 from this): by record, the keys of the
// members that hold them, and how many there are. Nothing exactly where MakeRecordTextsUtf8 gives
// nothing. Costs time linear in the body and memory within the longest key of a record.
struct RecordBadBytes {
  std::map<std::size_t, std::set<std::string>> members;
  std::size_t count = 0;
};
std::optional<RecordBadBytes> FindRecordBadBytes(std::string_view body);
// How many bytes FindRecordBadBytes finds, or nothing where it finds nothing, without laying them to
// their records: memory within the nesting's depth, whatever the body.
std::optional<std::size_t> CountRecordBadBytes(std::string_view body);

// The body made UTF-8 when every byte that is not UTF-8 stands within a text of a record: an
// object element of the array "data" of the reply's object. Nothing when the body is UTF-8, when
// such a byte stands anywhere else (a text of the reply's own members, outside every text), when
// the reply's object has "data" twice, or when the body nests deeper than kMaxReplyDepth: the reply
// is then as unreadable as it was. The body is only scanned (texts, nesting and keys), not checked
// as JSON: what is made UTF-8 is read by a JSON reader as any reply is. Costs time linear in the
// body; memory beyond the result (at most the body's size and two bytes per byte replaced) stays
// within the longest key of a record.
std::optional<ReplyMadeUtf8> MakeRecordTextsUtf8(std::string_view body);

// The one rule by which a record of any kind (a fixture, a manufacturer, a fixture class) answers
// for bytes that are not UTF-8 in its texts, each read as U+FFFD: in its "Name" they are read so,
// since a name only labels what the record is; in any other text that the record is read by they
// make the record malformed alone, since an id, a number or a definition read with U+FFFD is another
// record. `notUtf8`: the record's members that held such bytes (ReplyMadeUtf8::members); `read`:
// the keys of the texts the record is read by. Nothing when the record may be read; else what is
// wrong with it: "its <key> holds bytes that are not UTF-8" (NotUtf8FaultOf the key).
std::optional<std::string_view> NotUtf8Fault(const std::set<std::string>& notUtf8,
                                             std::span<const char* const> read);
// "its <key> holds bytes that are not UTF-8" for a key that records are read by, as a text that
// lasts as long as the program.
std::string_view NotUtf8FaultOf(std::string_view key);

}  // namespace kel
