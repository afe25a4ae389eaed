// Reading a reply body where it stands by the rules of Qt 5's JSON reader (QJsonDocument::fromJson),
// which the synchronisation followed when it read replies into Qt's tree: the reader's events
// (containers, keys, texts, other values) without a tree, and the decoding of a text as Qt makes it.
// Qt's reader accepts more than JSON: control characters and unknown escapes in texts (an unknown
// escape is the letter it escapes), a lone surrogate escape (kept as a lone UTF-16 unit, written
// as '?' when the text is made UTF-8), numbers such as "1." or ".5", and nesting to 1024 levels.
// A number is accepted exactly where Qt's reader accepts it (QByteArray::toLongLong, then
// toDouble, on its characters).
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "library/CloudReplyText.h"
#include "platform/Text.h"

namespace kel::qtjson {

// How a reader reads the body: as it stands, or (`replaceBadBytes`) as the body made UTF-8 by
// MakeRecordTextsUtf8 would read, each byte that is no part of a UTF-8 sequence being U+FFFD.
// Such bytes are only ever replaced where the reply scan allows it (FindRecordBadBytes); the
// reader itself only reads them so.

// The UTF-16 units of the raw text between a text's quotes, as Qt's reader makes them, given one by
// one to `unit`; false where Qt's reader refuses the text.
template <typename Unit>
bool TextUnits(std::string_view raw, bool replaceBadBytes, Unit&& unit) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const auto byte = static_cast<unsigned char>(raw[at]);
    if (byte == '\\') {
      if (at + 1 >= raw.size()) return false;
      const auto escaped = static_cast<unsigned char>(raw[at + 1]);
      at += 2;
      static constexpr std::string_view kNamed = "\"\\/bfnrt", kLetters = "\"\\/\b\f\n\r\t";
      if (escaped >= 0x80) {
        // Qt's reader takes the byte after the backslash as a signed char: a letter far past
        // Unicode, which it writes as the two units of a surrogate pair's formula. In a body made
        // UTF-8 that byte starts a sequence whose next byte Qt's reader then refuses.
        if (replaceBadBytes) return false;
        const std::uint32_t letter = 0xFFFFFF00u | escaped;
        unit(static_cast<char16_t>((letter >> 10) + 0xD7C0));
        unit(static_cast<char16_t>(letter % 0x400 + 0xDC00));
        continue;
      }
      if (escaped == 'u') {
        const std::optional<char32_t> value = HexUnit(raw.substr(at));
        if (!value) return false;
        at += 4;
        unit(static_cast<char16_t>(*value));
        continue;
      }
      const std::size_t named = kNamed.find(static_cast<char>(escaped));
      unit(named == std::string_view::npos ? char16_t{escaped} : char16_t(kLetters[named]));
      continue;
    }
    if (byte < 0x80) {
      unit(char16_t{byte});
      ++at;
      continue;
    }
    const std::size_t length = rw::text::Utf8SequenceLength(raw, at);
    if (length == 0) {
      if (!replaceBadBytes) return false;
      unit(u'\xFFFD');
      ++at;
      continue;
    }
    char32_t letter = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) letter = (letter << 6) | (static_cast<unsigned char>(raw[at + i]) & 0x3F);
    at += length;
    if (letter < 0x10000) {
      unit(static_cast<char16_t>(letter));
    } else {
      unit(static_cast<char16_t>(0xD800 + ((letter - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((letter - 0x10000) & 0x3FF)));
    }
  }
  return true;
}

// Whether a key (its bytes as they stand between its quotes) is the name, its escapes decoded as
// Qt's reader decodes them (bytes that are not UTF-8 made U+FFFD where `replaceBadBytes`).
inline bool KeyIs(std::string_view raw, bool replaceBadBytes, std::u16string_view name) {
  std::size_t at = 0;
  bool same = true;
  TextUnits(raw, replaceBadBytes, [&](char16_t unit) {
    same = same && at < name.size() && unit == name[at];
    ++at;
  });
  return same && at == name.size();
}

// A text's raw bytes as Qt's tree gives its value: a text without escapes stays the UTF-8 it stands
// in, and QString::fromUtf8 drops a byte-order mark that starts it (one; an escaped U+FEFF, or one
// in a text holding any escape, stays). The same holds for a key read back from an object; a key
// looked up by name is compared with its mark.
inline std::string_view AsQtValue(std::string_view raw) {
  if (raw.substr(0, 3) == "\xEF\xBB\xBF" && raw.find('\\') == std::string_view::npos) return raw.substr(3);
  return raw;
}

// The letters of the text as Qt's reader makes it and QString::toUtf8 then writes it: a surrogate
// pair one letter, a lone surrogate '?'. The sink gets runs of UTF-8 bytes as they stand (Run) and
// every other letter (Letter), as the sinks of the in-place page reader do.
template <typename Sink>
bool TextLetters(std::string_view raw, bool replaceBadBytes, Sink& sink) {
  std::optional<char16_t> high;
  const auto flush = [&] {
    if (high) sink.Letter(U'?');
    high.reset();
  };
  const auto unit = [&](char16_t u) {
    if (u >= 0xDC00 && u <= 0xDFFF && high) {
      sink.Letter(0x10000 + ((static_cast<char32_t>(*high) - 0xD800) << 10) + (u - 0xDC00));
      high.reset();
      return;
    }
    flush();
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = u;
    } else {
      sink.Letter(u >= 0xDC00 && u <= 0xDFFF ? U'?' : char32_t{u});
    }
  };
  // Runs of bytes that are printable ASCII or whole UTF-8 sequences go as they stand.
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t run = at;
    while (at < raw.size()) {
      const auto byte = static_cast<unsigned char>(raw[at]);
      if (byte == '\\') break;
      if (byte < 0x80) {
        ++at;
        continue;
      }
      const std::size_t length = rw::text::Utf8SequenceLength(raw, at);
      if (length == 0) break;
      at += length;
    }
    if (at > run) {
      flush();
      sink.Run(raw.substr(run, at - run));
    }
    if (at == raw.size()) break;
    // An escape (with the one after it, a surrogate's pair) or a byte that is not UTF-8.
    std::size_t end = at + 1;
    if (raw[at] == '\\') {
      if (at + 1 >= raw.size()) return false;
      end = std::min(raw.size(), at + (raw[at + 1] == 'u' ? 6 : 2));
    }
    if (!TextUnits(raw.substr(at, end - at), replaceBadBytes, unit)) return false;
    at = end;
  }
  flush();
  return true;
}

// The events of Parser. Each returns false to stop the reading (it is then refused).
//   bool StartObject(); bool EndObject(); bool StartArray(); bool EndArray();
//   bool Key(std::string_view raw, bool notUtf8); bool Text(std::string_view raw, bool notUtf8);
//   bool Scalar(char first);   (a literal or a number, by its first character)
// `raw`: the bytes between the quotes; `notUtf8`: whether they hold bytes that are not UTF-8 (read
// as U+FFFD: only when the reader replaces them).

// Reads the body as Qt's reader would, giving the events to `events`. True when Qt's reader would
// read the body (its top an object or an array); false where it would refuse it, or the events
// stopped. Costs no memory beyond the nesting's depth (and a number's characters, while Qt's
// functions read it).
template <typename Events>
class Parser {
 public:
  Parser(std::string_view body, bool replaceBadBytes, Events& events)
      : mBody(body), mReplace(replaceBadBytes), mEvents(events) {}

  bool Parse() {
    if (mBody.size() > 3 && mBody.substr(0, 3) == "\xEF\xBB\xBF") mAt = 3;
    const char token = NextToken();
    bool read = false;
    if (token == '[') {
      read = Array();
    } else if (token == '{') {
      read = Object();
    }
    if (!read) return false;
    EatSpace();
    return mAt == mBody.size();
  }

 private:
  static constexpr std::size_t kMaxDepth = kMaxReplyDepth;

  bool EatSpace() {
    while (mAt < mBody.size()) {
      const char c = mBody[mAt];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++mAt;
    }
    return mAt < mBody.size();
  }

  // The next structural character (spaces after it eaten) or quote; 0 for anything else (taken)
  // or the end.
  char NextToken() {
    if (!EatSpace()) return 0;
    const char token = mBody[mAt++];
    switch (token) {
      case '[':
      case '{':
      case ':':
      case ',':
      case ']':
      case '}':
        EatSpace();
        return token;
      case '"':
        return token;
      default:
        return 0;
    }
  }

  // After '{'.
  bool Object() {
    if (++mDepth > kMaxDepth || !mEvents.StartObject()) return false;
    char token = NextToken();
    while (token == '"') {
      if (!Member()) return false;
      token = NextToken();
      if (token != ',') break;
      token = NextToken();
      if (token == '}') return false;
    }
    if (token != '}') return false;
    --mDepth;
    return mEvents.EndObject();
  }

  // After a key's opening quote.
  bool Member() {
    std::string_view raw;
    bool notUtf8 = false;
    if (!String(raw, notUtf8) || !mEvents.Key(raw, notUtf8)) return false;
    if (NextToken() != ':' || !EatSpace()) return false;
    return Value();
  }

  // After '['.
  bool Array() {
    if (++mDepth > kMaxDepth || !mEvents.StartArray()) return false;
    if (!EatSpace()) return false;
    if (mBody[mAt] == ']') {
      NextToken();
    } else {
      while (true) {
        if (!EatSpace() || !Value()) return false;
        const char token = NextToken();
        if (token == ']') break;
        if (token != ',') return false;
      }
    }
    --mDepth;
    return mEvents.EndArray();
  }

  // At a value's first character.
  bool Value() {
    const char first = mBody[mAt++];
    switch (first) {
      case 'n':
        return Literal("ull", 4);
      case 't':
        return Literal("rue", 4);
      case 'f':
        return Literal("alse", 5);
      case '"': {
        std::string_view raw;
        bool notUtf8 = false;
        return String(raw, notUtf8) && mEvents.Text(raw, notUtf8);
      }
      case '[':
        return Array();
      case '{':
        return Object();
      default:
        --mAt;
        return Number();
    }
  }

  // The rest of a literal; Qt's reader asks for `room` characters after its first.
  bool Literal(std::string_view rest, std::size_t room) {
    if (mBody.size() - mAt < room || mBody.substr(mAt, rest.size()) != rest) return false;
    mAt += rest.size();
    return mEvents.Scalar(mBody[mAt - rest.size() - 1]);
  }

  bool Digits() {
    while (mAt < mBody.size() && mBody[mAt] >= '0' && mBody[mAt] <= '9') ++mAt;
    return true;
  }

  bool Number() {
    const std::size_t start = mAt;
    bool isInt = true;
    if (mAt < mBody.size() && mBody[mAt] == '-') ++mAt;
    if (mAt < mBody.size() && mBody[mAt] == '0') {
      ++mAt;
    } else {
      Digits();
    }
    if (mAt < mBody.size() && mBody[mAt] == '.') {
      isInt = false;
      ++mAt;
      Digits();
    }
    if (mAt < mBody.size() && (mBody[mAt] == 'e' || mBody[mAt] == 'E')) {
      isInt = false;
      ++mAt;
      if (mAt < mBody.size() && (mBody[mAt] == '-' || mBody[mAt] == '+')) ++mAt;
      Digits();
    }
    if (mAt >= mBody.size()) return false;
    // An integer of a few digits is one that Qt's conversion takes; others are given to it.
    const std::size_t digits = mAt - start - (mBody[start] == '-' ? 1 : 0);
    if (isInt && digits > 0 && digits <= 18) return mEvents.Scalar(mBody[start]);
    const QByteArray number =
        QByteArray::fromRawData(mBody.data() + start, static_cast<int>(mAt - start));
    bool ok = false;
    if (isInt) number.toLongLong(&ok);
    if (!ok) number.toDouble(&ok);
    return ok && mEvents.Scalar(mBody[start]);
  }

  // After a text's opening quote: its raw bytes to the closing quote, checked as Qt's reader reads
  // them; the quote and what follows it must be there.
  bool String(std::string_view& raw, bool& notUtf8) {
    const std::size_t start = mAt;
    std::size_t at = mAt;
    while (true) {
      if (at >= mBody.size()) return false;
      const auto byte = static_cast<unsigned char>(mBody[at]);
      if (byte == '"') break;
      if (byte == '\\') {
        if (at + 1 >= mBody.size()) return false;
        const auto escaped = static_cast<unsigned char>(mBody[at + 1]);
        if (escaped == 'u') {
          if (!HexUnit(mBody.substr(at + 2))) return false;
          at += 6;
        } else {
          if (escaped >= 0x80 && mReplace) return false;
          at += 2;
        }
      } else if (byte < 0x80) {
        ++at;
      } else if (const std::size_t length = rw::text::Utf8SequenceLength(mBody, at); length != 0) {
        at += length;
      } else {
        if (!mReplace) return false;
        notUtf8 = true;
        ++at;
      }
    }
    raw = mBody.substr(start, at - start);
    mAt = at + 1;
    return mAt < mBody.size();
  }

  std::string_view mBody;
  const bool mReplace;
  Events& mEvents;
  std::size_t mAt = 0;
  std::size_t mDepth = 0;
};

template <typename Events>
bool Parse(std::string_view body, bool replaceBadBytes, Events& events) {
  return Parser<Events>(body, replaceBadBytes, events).Parse();
}

// Whether the decoded text (as Qt's reader makes it) holds the word "ERROR".
inline bool HoldsErrorWord(std::string_view raw, bool replaceBadBytes) {
  static constexpr std::u16string_view kWord = u"ERROR";
  std::size_t matched = 0;
  bool found = false;
  TextUnits(raw, replaceBadBytes, [&](char16_t u) {
    if (found) return;
    // 'E' stands only at the word's start, so a mismatch starts over (at 'E' or before it).
    matched = u == kWord[matched] ? matched + 1 : (u == u'E' ? 1 : 0);
    found = matched == kWord.size();
  });
  return found;
}

}  // namespace kel::qtjson
