// Throughput of blob hex encoding and decoding.
#include <benchmark/benchmark.h>

#include <string>

#include "base/util/BinaryBlob.h"

namespace {

// Encodes a random blob of range(0) bytes that is made before the loop, so only the encoding is
// timed.
void BM_HexEncode(benchmark::State& state) {
  const BinaryBlob data = MakeRandomBlob(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = BinaryBlob::ToHex(data);
    benchmark::DoNotOptimize(text.data());
  }
  // Throughput counts the blob's bytes, not the hex characters, which are twice as many.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HexEncode)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_HexDecode(benchmark::State& state) {
  // The hex text is made once, outside the loop; each iteration decodes it anew from its
  // NUL-terminated form.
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
  for (auto _ : state) benchmark::DoNotOptimize(IsHexText(text.c_str()));
  // Each byte is two hex characters, so a 4096-byte blob counts 8192 characters per iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);  // characters checked
}
BENCHMARK(BM_IsHexText)->Arg(4096);

}  // namespace
