// libFuzzer target for the account client's readers of received text: base64 and base64url (the
// parts of identity tokens and key numbers), hexadecimal text, UTF-8, content-type header lines,
// AES-GCM texts and RSA key numbers. The decoders may only refuse with their documented errors
// (std::out_of_range, std::range_error); any other exception, crash or sanitizer report is a
// finding. No seed corpus is needed: the inputs are short texts.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/accounttext
//   fuzz/rw_fuzz_accounttext -max_total_time=60 corpus/accounttext
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "webapi/Crypto.h"
#include "webapi/CurlTransport.h"
#include "webapi/TextConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace velmora::pass_gate;
  for (int urlSafe : {0, 1}) {
    try {
      const std::string bytes = Base64Decode(text, urlSafe);
      (void)Base64Encode(bytes, 0, 1, urlSafe);
    } catch (const std::out_of_range&) {
    }
  }
  try {
    (void)WideToUtf8(Utf8ToWide(text));
  } catch (const std::range_error&) {
  }
  const std::string bytes = HexDecode(text);
  (void)AesGcmDecrypt(text, std::string(64, 'A'), "000102030405060708090A0B");
  const std::size_t half = bytes.size() / 2;
  (void)RsaVerify(bytes.substr(0, half), 0, 1, "message", bytes.substr(half), "\x01\x00\x01", 0);
  std::string contentType;
  (void)internal::ContentTypeFromHeaderLine(text, contentType);
  return 0;
}
