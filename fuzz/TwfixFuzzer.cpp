// Fuzzes the native fixture file reader (LoadTwfixFile reads a file's bytes and hands them to
// LoadTwfixBytes): a class that loads must also save. Seeds: tests/data/twfix.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rw::ComPtr<kel::FixtureClass> loaded(kel::LoadTwfixBytes(data, size));
  if (loaded) {
    std::string bytes;
    loaded->SaveToBytes(bytes);
  }
  return 0;
}
