// The answers of the upload requests, read where the body stands by Qt 5's JSON rules.
#include "library/CloudUploadAnswer.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <stdexcept>

#include "library/QtJsonRules.h"
#include "platform/Text.h"

namespace kel {

namespace {

// The members of an answer the client reads.
enum class Member { kNone, kSuccess, kId, kMessage };

// Which of them a key (as it stands between its quotes) names, its escapes decoded as Qt's reader
// decodes them.
Member MemberNamed(std::string_view raw) {
  static constexpr std::u16string_view kNames[] = {u"success", u"ID", u"message"};
  static constexpr Member kMembers[] = {Member::kSuccess, Member::kId, Member::kMessage};
  // The names differ in their first letter: it picks the one the key can be.
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const std::u16string_view name = kNames[i];
    std::size_t at = 0;
    bool same = true;
    qtjson::TextUnits(raw, false, [&](char16_t unit) {
      same = same && at < name.size() && unit == name[at];
      ++at;
    });
    if (same && at == name.size()) return kMembers[i];
  }
  return Member::kNone;
}

// The events of an answer: the members above of the reply's own object (depth 1), each value
// replacing what an earlier member of the same name gave.
class AnswerEvents {
 public:
  explicit AnswerEvents(UploadAnswer& answer) : mAnswer(answer) {}

  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Key(std::string_view raw, bool) {
    if (mDepth == 1) mMember = MemberNamed(raw);
    return true;
  }
  bool Text(std::string_view raw, bool) {
    Value();
    if (mDepth != 1) return true;
    if (mMember == Member::kId) mAnswer.id = raw;
    if (mMember == Member::kMessage) mAnswer.message = raw;
    return true;
  }
  // A literal or a number, by its first letter.
  bool Scalar(char first) {
    Value();
    if (mDepth == 1 && mMember == Member::kSuccess && (first == 't' || first == 'f')) mAnswer.success = first == 't';
    return true;
  }

 private:
  // A value of the current member: whatever an earlier member of its name gave is dropped.
  void Value() {
    if (mDepth != 1) return;
    if (mMember == Member::kSuccess) mAnswer.success.reset();
    if (mMember == Member::kId) mAnswer.id.reset();
    if (mMember == Member::kMessage) mAnswer.message.reset();
  }
  bool Open(bool object) {
    if (mDepth == 0) mAnswer.isObject = object;
    Value();
    ++mDepth;
    return true;
  }
  bool Close() {
    --mDepth;
    return true;
  }

  UploadAnswer& mAnswer;
  std::size_t mDepth = 0;
  Member mMember = Member::kNone;
};

}  // namespace

UploadAnswer ReadUploadAnswer(std::string_view body) {
  UploadAnswer answer;
  try {
    AnswerEvents events(answer);
    if (qtjson::Parse(body, false, events) && answer.isObject) return answer;
    answer = UploadAnswer();
  } catch (const std::bad_alloc&) {
    // Qt's conversion of a long number copies its characters.
    answer = UploadAnswer();
    answer.outOfMemory = true;
  } catch (const std::length_error&) {
    answer = UploadAnswer();
    answer.outOfMemory = true;
  }
  return answer;
}

std::int32_t AnswerNumber(std::string_view raw) {
  // strtoll's reading of Qt's text made Latin-1: a unit beyond Latin-1 is '?', a NUL ends it.
  enum { kBlanks, kSign, kDigits, kDone } stage = kBlanks;
  bool negative = false;
  long long value = 0;
  qtjson::TextUnits(raw, false, [&](char16_t unit) {
    if (stage == kDone) return;
    const bool digit = unit >= u'0' && unit <= u'9';
    if (stage == kBlanks && (unit == u' ' || (unit >= u'\t' && unit <= u'\r'))) return;
    if (stage == kBlanks && (unit == u'+' || unit == u'-')) {
      negative = unit == u'-';
      stage = kSign;
      return;
    }
    if (!digit) {
      stage = kDone;
      return;
    }
    stage = kDigits;
    // Past the 32-bit range the value only saturates.
    if (value <= INT32_MAX) value = value * 10 + (unit - u'0');
  });
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

QByteArray AnswerTextBytes(std::string_view raw, std::size_t bound, bool& more) {
  QByteArray bytes;
  more = false;
  char16_t high = 0;
  const auto put = [&](char32_t letter) {
    char utf8[4];
    const auto size = static_cast<std::size_t>(rw::text::PutUtf8(letter, utf8) - utf8);
    if (more || static_cast<std::size_t>(bytes.size()) + size > bound) {
      more = true;
      return;
    }
    bytes.append(utf8, static_cast<int>(size));
  };
  // The text's units as Qt's reader makes them: a well-formed UTF-8 sequence is the same bytes
  // again, a surrogate pair its letter, a lone surrogate U+FFFD.
  qtjson::TextUnits(raw, false, [&](char16_t unit) {
    const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF, isLow = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high != 0 && isLow) {
      put(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
      return;
    }
    if (high != 0) put(0xFFFD);
    high = isHigh ? unit : 0;
    if (!isHigh) put(isLow ? char32_t{0xFFFD} : char32_t{unit});
  });
  if (high != 0) put(0xFFFD);
  return bytes;
}

}  // namespace kel
