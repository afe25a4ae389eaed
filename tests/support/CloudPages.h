// Fixture pages of a cloud server built in memory, for the tests and benchmarks of the reply
// readers: many small records, names holding bytes that are not UTF-8, and definitions written as
// the cloud stand-in's JSON encoder (Python's json.dumps) writes texts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace rw::test {

// The UTF-8 text as a JSON string, quotes included, the way json.dumps writes it: ASCII only, the
// two-letter escapes for quote, backslash and the usual controls, \u00XX for the other controls,
// \uXXXX (a surrogate pair beyond the first plane) for every letter beyond ASCII. A byte that is
// not UTF-8 is written as U+FFFD.
inline std::string JsonQuoted(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + utf8.size() / 8 + 2);
  char unit[16];
  const auto put = [&](char32_t u) {
    std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(u));
    out += unit;
  };
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte >= 0x80) {
      const std::size_t length = rw::text::Utf8SequenceLength(utf8, at);
      char32_t cp = 0xFFFD;
      if (length != 0) {
        cp = byte & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i)
          cp = (cp << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
      }
      at += length != 0 ? length : 1;
      if (cp >= 0x10000) {
        put(0xD800 + ((cp - 0x10000) >> 10));
        put(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        put(cp);
      }
      continue;
    }
    ++at;
    static constexpr std::string_view kFrom = "\"\\\n\r\t\b\f", kTo = "\"\\nrtbf";
    if (const std::size_t named = kFrom.find(static_cast<char>(byte)); named != std::string_view::npos) {
      out += '\\';
      out += kTo[named];
    } else if (byte < 0x20) {
      put(byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// A fixture record as the stand-in sends it: "ID" and "VersionMod" the number, one class and one
// manufacturer, the texts given written as JSON strings (or, for a name, as its bytes when
// `rawName`: bytes that need not be UTF-8, as a server whose database keeps another encoding sends
// them).
inline std::string PageRecordText(std::size_t number, const std::string& name, const std::string& definition,
                                  bool rawName = false) {
  char guid[48];
  std::snprintf(guid, sizeof guid, "{%08zX-0000-4000-8000-%012zX}", number, number);
  const std::string id = std::to_string(number);
  return "{\"GUID\": \"" + std::string(guid) +
         "\", \"Name\": " + (rawName ? "\"" + name + "\"" : JsonQuoted(name)) +
         ", \"Manufacturer\": \"1\", \"Class\": \"1\", \"Definition\": " + JsonQuoted(definition) +
         ", \"Format\": \"0\", \"Version\": \"1\", \"ID\": \"" + id + "\", \"VersionMod\": \"" + id + "\"}";
}

// The page of the records (texts of whole records, in order).
inline std::string PageOf(const std::string& records) {
  return "{\"success\": true, \"data\": [" + records + "]}";
}

// A page of about `size` bytes of small valid fixture records (the number, a braced GUID and every
// text a record needs, compact: 173 bytes each with the comma after it): the most records a page of
// that size holds. With `badName`, each name holds one byte that is not UTF-8 (a Latin-1 letter).
inline std::string SmallRecordsPage(std::size_t size, bool badName) {
  std::string page = "{\"data\":[";
  page.reserve(size + 256);
  char record[256];
  for (std::size_t number = 1;; ++number) {
    // "ID" and "VersionMod" in 6 digits, so that every record has the same length.
    const int written = std::snprintf(
        record, sizeof record,
        "%s{\"ID\":\"%06zu\",\"GUID\":\"{%08zX-0000-4000-8000-%012zX}\",\"Name\":\"%s\",\"Manufacturer\":"
        "\"1\",\"Class\":\"1\",\"Definition\":\"{}\",\"Format\":\"0\",\"Version\":\"1\",\"VersionMod\":\"%"
        "06zu\"}",
        number == 1 ? "" : ",", number % 1000000, number, number, badName ? "\xE8" : "A", number % 1000000);
    if (page.size() + static_cast<std::size_t>(written) + 2 > size) break;
    page.append(record, static_cast<std::size_t>(written));
  }
  return page + "]}";
}

// A page of one fixture whose name is bytes that are not UTF-8 (each read as three bytes of U+FFFD)
// but for the rest of the record: `size` bytes in all.
inline std::string BadNamePage(std::size_t size) {
  std::string page =
      "{\"data\": [{\"ID\": \"1\", \"GUID\": \"{01234567-89AB-CDEF-0123-456789ABCDEF}\", "
      "\"Manufacturer\": \"1\", \"Class\": \"1\", \"Format\": \"0\", \"Version\": \"1\", "
      "\"VersionMod\": \"1\", \"Definition\": \"{}\", \"Name\": \"";
  page.append(size - page.size() - 4, '\xE8');
  return page + "\"}]}";
}

// A page of one record of about `size` bytes whose name is 'x's ending in an escaped NUL: a fixture,
// or (`deletion`) a deletion, whose name a page may give all the same.
inline std::string LongNameEndingInNulPage(std::size_t size, bool deletion) {
  std::string page =
      deletion ? "{\"data\": [{\"ID\": \"1\", \"VersionMod\": \"1\", \"Flags\": \"16\", \"Name\": \""
               : "{\"data\": [{\"ID\": \"1\", \"GUID\": \"{01234567-89AB-CDEF-0123-456789ABCDEF}\", "
                 "\"Manufacturer\": \"1\", \"Class\": \"1\", \"Format\": \"0\", \"Version\": \"1\", "
                 "\"VersionMod\": \"1\", \"Definition\": \"{}\", \"Name\": \"";
  page.reserve(size);
  page.append(size - page.size() - 10, 'x');
  return page + "\\u0000\"}]}";
}

}  // namespace rw::test
