// Fuzzes the native fixture file reader (LoadTwfixFile reads a file's bytes and hands them to
// LoadTwfixBytes): a class that loads must also save; a refusal must carry a failure code and a
// reason. Seeds: tests/data/twfix.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/twfix
//   fuzz/rw_fuzz_twfix -max_total_time=60 corpus/twfix ../tests/data/twfix
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rw::ReadResult<kel::FixtureClass> read = kel::LoadTwfixBytes(data, size);
  if (!read) {
    if (SUCCEEDED(read.Code()) || read.Text().empty()) std::abort();  // a refusal without its reason
    return 0;
  }
  rw::ComPtr<kel::FixtureClass> loaded(read.Take());
  std::string bytes;
  loaded->SaveToBytes(bytes);
  return 0;
}
