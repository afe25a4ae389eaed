// UTF conversions, hexadecimal text and the base64 codecs.
#include "webapi/TextConversion.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/Text.h"
#include "webapi/AccountText.h"

namespace velmora::pass_gate {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Only urlSafe == 1 picks the URL-safe alphabet ("-" and "_" for 62 and 63); any other value gives
// the standard one.
const char* Alphabet(int urlSafe) {
  return urlSafe == 1 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                      : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) { return rw::text::EncodeUtf8(text); }

std::u16string Utf8ToWide(std::string_view text) {
  std::optional<std::u16string> wide = rw::text::DecodeUtf8(text);
  // Unlike the other converters here, malformed input throws std::range_error instead of yielding
  // partial text.
  if (!wide) throw std::range_error("malformed UTF-8 text");
  return std::move(*wide);
}

// Each byte becomes two upper-case digits, high nibble first: 0xA7 gives "A7".
std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

// Characters that are not hex digits are skipped, digit pairs form bytes, and a trailing lone
// digit is dropped: "A7 3" gives the single byte 0xA7.
std::string HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (const char c : text) {
    const int value = rw::text::HexDigitValue(static_cast<unsigned char>(c));
    if (value < 0) continue;
    if (high < 0) {
      high = value;
      continue;
    }
    out.push_back(static_cast<char>((high << 4) | value));
    high = -1;
  }
  return out;
}

std::string Base64Encode(std::string_view bytes, int strip, int fill, int urlSafe) {
  std::string stripped;
  if (strip == 1) {
    // With strip == 1 the white space is removed before encoding; bytes then views the local copy,
    // which lives until the function returns.
    stripped = RemoveWhitespace(bytes);
    bytes = stripped;
  }
  const char* alphabet = Alphabet(urlSafe);
  const bool withFill = fill == 1;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Each three-byte group gives four characters; a short last group gives two or three, plus "="
  // fill only when fill == 1. "M" (77) gives 77>>2 = 19 "T" and (77<<4)&63 = 16 "Q", so "TQ=="
  // with fill or "TQ" without.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const bool hasB1 = i + 1 < bytes.size();
    const bool hasB2 = i + 2 < bytes.size();
    const unsigned b1 = hasB1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = hasB2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    out.push_back(alphabet[b0 >> 2]);
    out.push_back(alphabet[((b0 << 4) & 63) | (b1 >> 4)]);
    if (hasB1) {
      out.push_back(alphabet[((b1 << 2) & 63) | (b2 >> 6)]);
    } else if (withFill) {
      out.push_back('=');
    }
    if (hasB2) {
      out.push_back(alphabet[b2 & 63]);
    } else if (withFill) {
      out.push_back('=');
    }
  }
  return out;
}

std::string Base64EncodeStandard(std::string_view bytes, int strip) {
  return Base64Encode(bytes, strip, 1, 0);
}

std::string Base64UrlEncode(std::string_view bytes, int strip, int fill) {
  return Base64Encode(bytes, strip, fill, 1);
}

std::string Base64Decode(std::string_view text, int urlSafe) {
  constexpr int kMissing = -1;
  // Table values: 0 to 63 for alphabet characters, -1 for "=", -2 for anything else, which throws
  // below.
  std::array<int, 256> table{};
  table.fill(-2);
  const char* alphabet = Alphabet(urlSafe);
  for (int v = 0; v < 64; ++v) table[static_cast<unsigned char>(alphabet[v])] = v;
  table[static_cast<unsigned char>('=')] = kMissing;

  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      // Positions past the end count as missing, so unpadded "TQ" decodes as if it were "TQ==",
      // giving "M".
      if (i + k >= text.size()) {
        v[k] = kMissing;
        continue;
      }
      v[k] = table[static_cast<unsigned char>(text[i + k])];
      if (v[k] == -2) {
        throw std::out_of_range("base64 text holds a character outside its alphabet at position " +
                                std::to_string(i + k));
      }
    }
    // A group needs two real characters to give even one byte; "T" or "T===" throws
    // std::out_of_range.
    if (v[0] == kMissing || v[1] == kMissing) {
      throw std::out_of_range("base64 group at position " + std::to_string(i) +
                              " holds fewer than two characters");
    }
    out.push_back(static_cast<char>(((v[0] << 2) | (v[1] >> 4)) & 0xFF));
    // A missing third or fourth character ends all decoding, so any text after a padded or short
    // group is never read.
    if (v[2] == kMissing) break;
    out.push_back(static_cast<char>(((v[1] << 4) | (v[2] >> 2)) & 0xFF));
    if (v[3] == kMissing) break;
    out.push_back(static_cast<char>(((v[2] << 6) | v[3]) & 0xFF));
  }
  return out;
}

std::string Base64DecodeStandard(std::string_view text) { return Base64Decode(text, 0); }

std::string Base64UrlDecode(std::string_view text) { return Base64Decode(text, 1); }

}  // namespace velmora::pass_gate
