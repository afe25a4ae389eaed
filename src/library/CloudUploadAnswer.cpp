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

// The events of a reply whose own object's members (depth 1) of the names given are taken, each
// value replacing what an earlier member of the same name gave.
class TopMemberEvents {
 public:
  TopMemberEvents(const std::u16string_view* names, TopMember* members, std::size_t count)
      : mNames(names), mMembers(members), mCount(count) {}

  bool TopIsObject() const { return mTopIsObject; }

  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Key(std::string_view raw, bool) {
    if (mDepth != 1) return true;
    mMember = nullptr;
    for (std::size_t i = 0; i < mCount && mMember == nullptr; ++i) {
      if (qtjson::KeyIs(raw, false, mNames[i])) mMember = &mMembers[i];
    }
    return true;
  }
  bool Text(std::string_view raw, bool) { return Value(TopMember::kText, raw); }
  // A literal or a number, by its first letter.
  bool Scalar(char first) {
    return Value(first == 't' ? TopMember::kTrue : first == 'f' ? TopMember::kFalse : TopMember::kOther, {});
  }

 private:
  // A text is kept as Qt's tree gives its value (a leading byte-order mark dropped, see AsQtValue).
  bool Value(TopMember::Kind kind, std::string_view raw) {
    if (mDepth == 1 && mMember != nullptr) *mMember = TopMember{kind, qtjson::AsQtValue(raw)};
    return true;
  }
  bool Open(bool object) {
    if (mDepth == 0) mTopIsObject = object;
    Value(TopMember::kOther, {});
    ++mDepth;
    return true;
  }
  bool Close() {
    --mDepth;
    return true;
  }

  const std::u16string_view* mNames;
  TopMember* mMembers;
  std::size_t mCount;
  std::size_t mDepth = 0;
  bool mTopIsObject = false;
  TopMember* mMember = nullptr;
};

}  // namespace

bool ReadTopMembers(std::string_view body, const std::u16string_view* names, TopMember* members, std::size_t count) {
  TopMemberEvents events(names, members, count);
  return qtjson::Parse(body, false, events) && events.TopIsObject();
}

UploadAnswer ReadUploadAnswer(std::string_view body) {
  static constexpr std::u16string_view kNames[] = {u"success", u"ID", u"message"};
  TopMember members[std::size(kNames)];
  UploadAnswer answer;
  try {
    if (!ReadTopMembers(body, kNames, members, std::size(kNames))) return answer;
  } catch (const std::bad_alloc&) {
    // Qt's conversion of a long number copies its characters.
    answer.outOfMemory = true;
    return answer;
  } catch (const std::length_error&) {
    answer.outOfMemory = true;
    return answer;
  }
  answer.isObject = true;
  const auto text = [](const TopMember& member) {
    return member.kind == TopMember::kText ? std::optional(member.raw) : std::nullopt;
  };
  if (members[0].kind == TopMember::kTrue || members[0].kind == TopMember::kFalse)
    answer.success = members[0].kind == TopMember::kTrue;
  answer.id = text(members[1]);
  answer.message = text(members[2]);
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
  // Each byte of the text gives a sixth of a byte at least ("\u0000" gives one), so a head of six
  // times the bound gives more than the bound; it is cut back to whole escapes and characters.
  std::string_view head = raw;
  if (raw.size() > 6 * bound + 16) {
    head = raw.substr(0, 6 * bound + 16);
    while (!qtjson::TextUnits(head, false, [](char16_t) {})) head.remove_suffix(1);
  }
  // The text's units as Qt's reader makes them: a well-formed UTF-8 sequence is the same bytes
  // again, a surrogate pair its letter, a lone surrogate U+FFFD.
  qtjson::TextUnits(head, false, [&](char16_t unit) {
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
  more = more || head.size() < raw.size();
  return bytes;
}

}  // namespace kel
