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
#include <string>
#include <string_view>

namespace kel {

struct ReplyMadeUtf8 {
  // The body with each byte that is no part of a well-formed UTF-8 sequence replaced by U+FFFD.
  std::string text;
  // By the record's place in "data": the keys of its members (as they stand between their quotes,
  // also made UTF-8) that held such bytes, in their text, their key or anything within them.
  std::map<std::size_t, std::set<std::string>> members;
};

// The reply body made UTF-8 when every byte that is not UTF-8 stands within a text of a record: an
// object element of the array "data" of the reply's object. Nothing when the body is UTF-8, and
// nothing when such a byte stands anywhere else (a text of the reply's own members, outside every
// text): the reply is then as unreadable as it was. The body is only scanned (texts, nesting and
// keys), not checked as JSON: what is made UTF-8 is read by a JSON reader as any reply is.
std::optional<ReplyMadeUtf8> MakeRecordTextsUtf8(std::string_view body);

}  // namespace kel
