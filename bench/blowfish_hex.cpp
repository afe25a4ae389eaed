// Throughput of Blowfish ECB over stored-data sized buffers, and of blob hex encoding and decoding.
#include <benchmark/benchmark.h>

#include <string>

#include "base/util/BinaryBlob.h"
#include "base/util/BlowFish.h"

namespace {

// A benchmark key: the figures do not depend on its value.
const std::uint8_t kKey[32] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                               0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// The cipher is built once, outside the loop, so only encryption is timed. The buffer is encrypted
// in place again and again, each pass working on the last one's output.
void BM_BlowFishEcbEncrypt(benchmark::State& state) {
  const BlowFish cipher(kKey, sizeof(kKey));
  BinaryBlob data = MakeRandomBlob(static_cast<std::size_t>(state.range(0)));
  // The pointer is taken once, before the loop, so getting it is not timed.
  std::uint8_t* bytes = data.data();
  for (auto _ : state) {
    cipher.Encrypt(bytes, data.size(), BlowFish::ECB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowFishEcbEncrypt)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Works in place on the same buffer each pass, like the encryption, but runs only at 4 KiB and 1
// MiB.
void BM_BlowFishEcbDecrypt(benchmark::State& state) {
  const BlowFish cipher(kKey, sizeof(kKey));
  BinaryBlob data = MakeRandomBlob(static_cast<std::size_t>(state.range(0)));
  std::uint8_t* bytes = data.data();
  for (auto _ : state) {
    cipher.Decrypt(bytes, data.size(), BlowFish::ECB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowFishEcbDecrypt)->Arg(4096)->Arg(1 << 20);

// Only the key schedule is timed: a new cipher is built each iteration, and DoNotOptimize keeps it
// from being removed.
void BM_BlowFishKeySchedule(benchmark::State& state) {
  for (auto _ : state) {
    BlowFish cipher(kKey, sizeof(kKey));
    benchmark::DoNotOptimize(cipher);
  }
}
BENCHMARK(BM_BlowFishKeySchedule);

// Throughput is counted in input bytes, while the hex text is twice as long.
void BM_HexEncode(benchmark::State& state) {
  const BinaryBlob data = MakeRandomBlob(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = BinaryBlob::ToHex(data);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HexEncode)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Each pass decodes the prepared text; throughput counts the bytes produced, which are half the
// characters read.
void BM_HexDecode(benchmark::State& state) {
  const std::string text = BinaryBlob::ToHex(MakeRandomBlob(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    BinaryBlob blob = BinaryBlob::FromHex(text.c_str());
    benchmark::DoNotOptimize(blob.constData());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));  // bytes produced
}
BENCHMARK(BM_HexDecode)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_HexDecodeFixedBuffer(benchmark::State& state) {
  const std::string text = BinaryBlob::ToHex(MakeRandomBlob(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeHexToRecord(text.c_str()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HexDecodeFixedBuffer)->Arg(4096)->Arg(65536);

void BM_IsHexText(benchmark::State& state) {
  const std::string text = BinaryBlob::ToHex(MakeRandomBlob(static_cast<std::size_t>(state.range(0))));
  // A 4096-byte blob gives 8192 characters, the count the throughput reports.
  for (auto _ : state) benchmark::DoNotOptimize(IsHexText(text.c_str()));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);  // characters checked
}
BENCHMARK(BM_IsHexText)->Arg(4096);

}  // namespace
