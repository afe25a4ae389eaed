// Bytes that are not UTF-8 in the records of a cloud reply, replaced and laid to their records.
#include "library/CloudReplyText.h"

#include <vector>

#include "platform/Text.h"

namespace kel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// An object or array open at a point of the body.
struct Open {
  bool object = false;
  // Of an object: whether the next text is a key, and the key of the member being read.
  bool keyNext = false;
  std::string key;
  // Of an array: the place of the element being read.
  std::size_t element = 0;
};

// Whether the innermost texts at this nesting belong to a record: the reply's object, its member
// "data" an array, an object element of it.
bool InRecord(const std::vector<Open>& open) {
  return open.size() >= 3 && open[0].object && open[0].key == "data" && !open[1].object && open[2].object;
}

}  // namespace

std::optional<ReplyMadeUtf8> MakeRecordTextsUtf8(std::string_view body) {
  ReplyMadeUtf8 reply;
  reply.text.reserve(body.size() + 16);
  std::vector<Open> open;
  int dataMembers = 0;
  bool replaced = false;
  std::size_t at = 0;
  while (at < body.size()) {
    const char c = body[at];
    if (c != '"') {
      const std::size_t length = rw::text::Utf8SequenceLength(body, at);
      if (length == 0) return std::nullopt;  // outside every text
      if (c == '{' || c == '[') {
        open.push_back(Open{c == '{', c == '{', {}, 0});
      } else if ((c == '}' || c == ']') && !open.empty()) {
        open.pop_back();
      } else if (c == ',' && !open.empty()) {
        if (open.back().object) {
          open.back().keyNext = true;
        } else {
          ++open.back().element;
        }
      } else if (c == ':' && !open.empty()) {
        open.back().keyNext = false;
      }
      reply.text.append(body.substr(at, length));
      at += length;
      continue;
    }
    // A text, to its closing quote (one that no backslash escapes) or the end of the body.
    const std::size_t textStart = reply.text.size() + 1;
    bool bad = false;
    reply.text += '"';
    ++at;
    while (at < body.size() && body[at] != '"') {
      if (body[at] == '\\' && at + 1 < body.size() && static_cast<unsigned char>(body[at + 1]) < 0x80) {
        reply.text.append(body.substr(at, 2));
        at += 2;
        continue;
      }
      const std::size_t length = rw::text::Utf8SequenceLength(body, at);
      if (length == 0) {
        reply.text.append(kReplacement);
        bad = true;
        ++at;
        continue;
      }
      reply.text.append(body.substr(at, length));
      at += length;
    }
    const std::string text = reply.text.substr(textStart);
    if (at < body.size()) {
      reply.text += '"';
      ++at;
    }
    const bool isKey = !open.empty() && open.back().object && open.back().keyNext;
    if (isKey) {
      open.back().key = text;
      if (open.size() == 1 && text == "data") ++dataMembers;
    }
    if (!bad) continue;
    // A second "data" would leave it unsure which array a reader takes.
    if (!InRecord(open) || dataMembers != 1) return std::nullopt;
    reply.members[open[1].element].insert(open[2].key);
    replaced = true;
  }
  if (!replaced || dataMembers != 1) return std::nullopt;
  return reply;
}

}  // namespace kel
