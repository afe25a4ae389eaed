// Bytes that are not UTF-8 in the records of a cloud reply, replaced and laid to their records.
#include "library/CloudReplyText.h"

#include <vector>

#include "platform/Text.h"

namespace kel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The depths (the reply's object being 1) of the reply's own members, of the elements of "data"
// and of a record's members.
constexpr std::size_t kReplyDepth = 1;
constexpr std::size_t kDataDepth = 2;
constexpr std::size_t kRecordDepth = 3;

// An object or array open at a point of the body: two flags, whatever the nesting holds.
struct Open {
  bool object = false;
  // Of an object: whether the next text is a key.
  bool keyNext = false;
};

// The text between a key's quotes as the JSON readers read it, made UTF-8: escapes decoded (an
// unknown escape as the letter it escapes, as Qt's reader reads it; a surrogate without its pair as
// U+FFFD), each byte that is no part of a UTF-8 sequence as U+FFFD. Decoding stops once the result
// is longer than `limit`, enough to tell it from a shorter key.
std::string ReadKey(std::string_view raw, std::size_t limit = std::string::npos) {
  std::string key;
  char utf8[4];
  const auto put = [&](char32_t cp) {
    key.append(utf8, static_cast<std::size_t>(rw::text::PutUtf8(cp, utf8) - utf8));
  };
  std::size_t at = 0;
  while (at < raw.size() && key.size() <= limit) {
    const char c = raw[at];
    if (c == '\\' && at + 1 < raw.size() && static_cast<unsigned char>(raw[at + 1]) < 0x80) {
      const char escaped = raw[at + 1];
      at += 2;
      const std::optional<char32_t> unit = escaped == 'u' ? HexUnit(raw.substr(at)) : std::nullopt;
      if (!unit) {
        static constexpr std::string_view kFrom = "bfnrt", kTo = "\b\f\n\r\t";
        const std::size_t named = kFrom.find(escaped);
        key += named == std::string_view::npos ? escaped : kTo[named];
        continue;
      }
      at += 4;
      char32_t cp = *unit;
      if (cp >= 0xD800 && cp <= 0xDBFF && raw.substr(at, 2) == "\\u") {
        const std::optional<char32_t> low = HexUnit(raw.substr(at + 2));
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          at += 6;
        }
      }
      put(cp >= 0xD800 && cp <= 0xDFFF ? char32_t{0xFFFD} : cp);
      continue;
    }
    const std::size_t length = rw::text::Utf8SequenceLength(raw, at);
    if (length == 0) {
      key.append(kReplacement);
      ++at;
      continue;
    }
    key.append(raw.substr(at, length));
    at += length;
  }
  return key;
}

// The body with each byte that is no part of a well-formed UTF-8 sequence made U+FFFD; `replaced`
// such bytes, so the result is sized once.
std::string ReplaceBadBytes(std::string_view body, std::size_t replaced) {
  std::string text;
  text.reserve(body.size() + replaced * (kReplacement.size() - 1));
  std::size_t run = 0;  // where the run of bytes copied as they are starts
  std::size_t at = 0;
  while (at < body.size()) {
    if (static_cast<unsigned char>(body[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = rw::text::Utf8SequenceLength(body, at);
    if (length != 0) {
      at += length;
      continue;
    }
    text.append(body.substr(run, at - run));
    text.append(kReplacement);
    run = ++at;
  }
  text.append(body.substr(run));
  return text;
}

}  // namespace

namespace {

// FindRecordBadBytes, the members of the records laid down only with `members`.
std::optional<RecordBadBytes> WalkRecordBadBytes(std::string_view body, bool members) {
  RecordBadBytes found;
  std::vector<Open> open;
  // Whether the reply's member being read is "data", and how many such members the reply has.
  bool inData = false;
  int dataMembers = 0;
  // The place of the element of the array at kDataDepth being read, the key of the member of the
  // record being read, and whether that member is already among the record's members.
  std::size_t element = 0;
  std::string recordKey;
  bool recordKeyMarked = false;
  std::size_t replaced = 0;
  std::size_t at = 0;
  while (at < body.size()) {
    const char c = body[at];
    if (c != '"') {
      if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t length = rw::text::Utf8SequenceLength(body, at);
        if (length == 0) return std::nullopt;  // outside every text
        at += length;
        continue;
      }
      ++at;
      if (c == '{' || c == '[') {
        // Deeper than every reader reads: refused, as the readers refuse it.
        if (open.size() == kMaxReplyDepth) return std::nullopt;
        open.push_back(Open{c == '{', c == '{'});
        if (open.size() == kDataDepth) element = 0;
        if (open.size() == kRecordDepth) {
          recordKey.clear();
          recordKeyMarked = false;
        }
      } else if ((c == '}' || c == ']') && !open.empty()) {
        open.pop_back();
      } else if (c == ',' && !open.empty()) {
        if (open.back().object) {
          open.back().keyNext = true;
        } else if (open.size() == kDataDepth) {
          ++element;
        }
      } else if (c == ':' && !open.empty()) {
        open.back().keyNext = false;
      }
      continue;
    }
    // A text, to its closing quote (one that no backslash escapes) or the end of the body.
    const std::size_t textStart = ++at;
    std::size_t bad = 0;
    while (at < body.size() && body[at] != '"') {
      const auto byte = static_cast<unsigned char>(body[at]);
      if (byte == '\\' && at + 1 < body.size() && static_cast<unsigned char>(body[at + 1]) < 0x80) {
        at += 2;
      } else if (byte < 0x80) {
        ++at;
      } else if (const std::size_t length = rw::text::Utf8SequenceLength(body, at); length != 0) {
        at += length;
      } else {
        ++bad;
        ++at;
      }
    }
    const std::string_view text = body.substr(textStart, at - textStart);
    if (at < body.size()) ++at;
    if (!open.empty() && open.back().object && open.back().keyNext) {
      if (open.size() == kReplyDepth) {
        inData = ReadKey(text, 4) == "data";
        if (inData) ++dataMembers;
      } else if (open.size() == kRecordDepth && members) {
        recordKey = ReadKey(text);
        recordKeyMarked = false;
      }
    }
    if (bad == 0) continue;
    const bool inRecord =
        open.size() >= kRecordDepth && open[0].object && inData && !open[1].object && open[2].object;
    if (!inRecord) return std::nullopt;
    replaced += bad;
    if (members && !recordKeyMarked) found.members[element].insert(recordKey);
    recordKeyMarked = true;
  }
  // A second "data" would leave it unsure which array a reader takes.
  if (replaced == 0 || dataMembers != 1) return std::nullopt;
  found.count = replaced;
  return found;
}

}  // namespace

std::optional<RecordBadBytes> FindRecordBadBytes(std::string_view body) { return WalkRecordBadBytes(body, true); }

std::optional<std::size_t> CountRecordBadBytes(std::string_view body) {
  const std::optional<RecordBadBytes> found = WalkRecordBadBytes(body, false);
  if (!found) return std::nullopt;
  return found->count;
}

std::optional<ReplyMadeUtf8> MakeRecordTextsUtf8(std::string_view body) {
  // The first walk finds whether the body can be made UTF-8 and which records answer for it, with
  // nothing copied; the second makes it so.
  std::optional<RecordBadBytes> found = FindRecordBadBytes(body);
  if (!found) return std::nullopt;
  return ReplyMadeUtf8{ReplaceBadBytes(body, found->count), std::move(found->members)};
}

std::string_view NotUtf8FaultOf(std::string_view key) {
  // The keys that records are read by, each with its fault; fixed texts, so that a record holds
  // none of its own.
  static constexpr std::string_view kFaults[] = {
      "its ID holds bytes that are not UTF-8",      "its VersionMod holds bytes that are not UTF-8",
      "its Flags holds bytes that are not UTF-8",   "its GUID holds bytes that are not UTF-8",
      "its Manufacturer holds bytes that are not UTF-8", "its Class holds bytes that are not UTF-8",
      "its Definition holds bytes that are not UTF-8",   "its Format holds bytes that are not UTF-8",
      "its Version holds bytes that are not UTF-8", "its Name holds bytes that are not UTF-8"};
  for (const std::string_view fault : kFaults) {
    if (fault.substr(4, key.size()) == key && fault[4 + key.size()] == ' ') return fault;
  }
  return "a text it is read by holds bytes that are not UTF-8";
}

std::optional<std::string_view> NotUtf8Fault(const std::set<std::string>& notUtf8,
                                             std::span<const char* const> read) {
  for (const char* key : read) {
    if (std::string_view(key) != "Name" && notUtf8.count(key) != 0) return NotUtf8FaultOf(key);
  }
  return std::nullopt;
}

std::optional<char32_t> HexUnit(std::string_view digits) {
  if (digits.size() < 4) return std::nullopt;
  char32_t unit = 0;
  for (const char c : digits.substr(0, 4)) {
    const int value = rw::text::HexDigitValue(static_cast<unsigned char>(c));
    if (value < 0) return std::nullopt;
    unit = (unit << 4) | static_cast<char32_t>(value);
  }
  return unit;
}

}  // namespace kel
