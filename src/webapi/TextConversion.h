// Conversions between UTF-8 and UTF-16, hexadecimal text and base64 / base64url.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::pass_gate {

// UTF-16 text to UTF-8; a surrogate pair becomes one four-byte sequence. Throws std::range_error
// for an unpaired surrogate.
std::string WideToUtf8(std::u16string_view text);
// UTF-8 text to UTF-16; a character above U+FFFF becomes a surrogate pair. Throws std::range_error
// for a malformed sequence (stray continuation byte, missing continuation byte, overlong form,
// encoded surrogate, value above U+10FFFF); no replacement characters are produced.
std::u16string Utf8ToWide(std::string_view text);

// Two upper-case digits per byte, high half first.
std::string HexEncode(std::string_view bytes);
// Pairs of hexadecimal digits (either case) to bytes; every other character is skipped and a
// final unpaired digit is dropped. Never fails.
std::string HexDecode(std::string_view text);

// Base64 of RFC 4648. strip == 1 first removes white-space bytes from the input; fill == 1 writes
// the "=" fill characters; urlSafe == 1 uses "-" and "_" for the values 62 and 63.
std::string Base64Encode(std::string_view bytes, int strip, int fill, int urlSafe);
std::string Base64EncodeStandard(std::string_view bytes, int strip);
std::string Base64UrlEncode(std::string_view bytes, int strip, int fill);

// Decodes groups of four characters; fill characters are optional and decoding ends at the first
// group that is cut short. Throws std::out_of_range for a character outside the alphabet (and not
// "="), and for a group that holds fewer than two characters of the alphabet (such text is not
// base64).
std::string Base64Decode(std::string_view text, int urlSafe);
std::string Base64DecodeStandard(std::string_view text);
std::string Base64UrlDecode(std::string_view text);

}  // namespace velmora::pass_gate
