// The answers of the upload requests (a manufacturer or fixture class added, a fixture added,
// updated or removed) read where the body stands, by the rules of Qt 5's JSON reader, so that an
// answer says what Qt's tree of it would say: only the few members of the reply's own object that
// the client reads ("success", "ID", "message") are kept, as views of the body (ReadTopMembers,
// which the version replies of the synchronisation are read by too). Whatever its size
// and shape, reading a body costs no memory of the order of its size (a number too long for a few
// digits is copied once while Qt's conversion reads it, as Qt's reader does).
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kel {

// A member of a reply's own object as Qt's tree of it holds it: the later value given under its
// name, and a text's bytes as they stand between its quotes.
struct TopMember {
  enum Kind { kAbsent, kTrue, kFalse, kText, kOther };
  Kind kind = kAbsent;
  std::string_view raw;  // of a text: its bytes between the quotes as Qt's tree gives its value (AsQtValue)
};

// Reads the body where it stands by the rules of Qt 5's JSON reader, taking the members of its own
// object that `names` name into `members` (as many, each absent before). False where Qt's reader
// refuses the body or its top is no object (what `members` then holds says nothing). Costs no memory of the order of the
// body but while Qt's conversion reads a long number (std::bad_alloc when that copy does not fit).
bool ReadTopMembers(std::string_view body, const std::u16string_view* names, TopMember* members, std::size_t count);

struct UploadAnswer {
  // Qt's reader reads the body and its top is an object.
  bool isObject = false;
  // The memory available did not hold what reading the body needs: the answer cannot be used
  // (nothing else is set).
  bool outOfMemory = false;
  // The object's own members (the later where one is given twice): "success" when it is a
  // boolean, "ID" and "message" when they are texts, each text as the bytes between its quotes.
  std::optional<bool> success;
  std::optional<std::string_view> id;
  std::optional<std::string_view> message;
};

// Reads the body, which must outlive the answer (the texts are views of it). Never throws.
UploadAnswer ReadUploadAnswer(std::string_view body);
inline UploadAnswer ReadUploadAnswer(const QByteArray& body) {
  return ReadUploadAnswer(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

// The number a text (as it stands between its quotes) holds as the C library's atoi reads Qt's
// text of it made Latin-1 (AtoiText): leading blanks, a sign, the leading digits; 0 when there are
// none; saturated to 32 bits.
std::int32_t AnswerNumber(std::string_view raw);

// The bytes of a text (as it stands between its quotes) with its escapes decoded: its own bytes
// as they came, an escaped character as UTF-8, an escaped lone surrogate as U+FFFD, as Qt's text
// of it would show. At most `bound` bytes (never part of a character); `more` says some were left.
QByteArray AnswerTextBytes(std::string_view raw, std::size_t bound, bool& more);

}  // namespace kel
