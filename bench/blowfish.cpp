// Blowfish throughput beside Crypto++'s Blowfish in the same run: ECB and CBC, both directions,
// a 32-byte key (as the stored fixture data uses), over 64 KiB and over stored-data sized buffers.
#include "base/util/BlowFish.h"

#include <benchmark/benchmark.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <vector>

#include "base/util/BinaryBlob.h"

namespace {

// A benchmark key and chaining value: the figures do not depend on their values.
const std::uint8_t kKey[32] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45,
                               0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5,
                               0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
// Eight bytes, one Blowfish block: our cipher takes it through BlockFromBytes, and the reference's
// CBC modes take it as it is.
const std::uint8_t kIv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

using Bytes = std::vector<std::uint8_t>;

// The blob is copied into a vector so that our result and the reference's can be compared with ==.
Bytes RandomBytes(benchmark::State& state) {
  const BinaryBlob blob = MakeRandomBlob(static_cast<std::size_t>(state.range(0)));
  return Bytes(blob.constData(), blob.constData() + blob.size());
}

// The reference's mode object for a mode and direction; its chain restarts from the IV on every
// Resynchronize, as ours restarts on every call.
template <int kMode, bool kEncipher>
auto MakeReference() {
  using CryptoPP::Blowfish;
  // Each branch returns a different type; if constexpr discards the others, so the auto return
  // type is that of the one branch kept.
  if constexpr (kMode == BlowFish::ECB && kEncipher) {
    return CryptoPP::ECB_Mode<Blowfish>::Encryption(kKey, sizeof(kKey));
  } else if constexpr (kMode == BlowFish::ECB) {
    return CryptoPP::ECB_Mode<Blowfish>::Decryption(kKey, sizeof(kKey));
  } else if constexpr (kEncipher) {
    return CryptoPP::CBC_Mode<Blowfish>::Encryption(kKey, sizeof(kKey), kIv);
  } else {
    return CryptoPP::CBC_Mode<Blowfish>::Decryption(kKey, sizeof(kKey), kIv);
  }
}

template <int kMode, bool kEncipher>
void RunReference(Bytes& data) {
  // Static, so the reference's key schedule runs once per mode and direction instead of on every
  // call; that is why the chain is resynchronized below.
  static auto reference = MakeReference<kMode, kEncipher>();
  // ECB has no chain to restart.
  if constexpr (kMode != BlowFish::ECB) reference.Resynchronize(kIv);
  // Processes the buffer in place, as ours does.
  reference.ProcessData(data.data(), data.data(), data.size());
}

template <int kMode, bool kEncipher>
void RunOurs(const BlowFish& cipher, Bytes& data) {
  if constexpr (kEncipher) {
    cipher.Encrypt(data.data(), data.size(), kMode);
  } else {
    cipher.Decrypt(data.data(), data.size(), kMode);
  }
}

template <int kMode, bool kEncipher>
void BM_Ours(benchmark::State& state) {
  // Built outside the loop, so the key schedule is not part of the timed figures.
  const BlowFish cipher(kKey, sizeof(kKey), BlowFish::BlockFromBytes(kIv));
  Bytes data = RandomBytes(state);
  Bytes check = data;
  // One pass of each cipher on identical copies before the timing; a mismatch marks the case as an
  // error instead of reporting figures for a wrong cipher.
  RunOurs<kMode, kEncipher>(cipher, data);
  RunReference<kMode, kEncipher>(check);
  if (data != check) state.SkipWithError("our result differs from Crypto++'s");
  for (auto _ : state) {
    // Each iteration works on the previous one's output; ClobberMemory keeps the writes from being
    // dropped.
    RunOurs<kMode, kEncipher>(cipher, data);
    benchmark::ClobberMemory();
  }
  // Bytes per iteration times the iterations: 65536 bytes over 1,000 iterations count as
  // 65,536,000.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <int kMode, bool kEncipher>
void BM_CryptoPP(benchmark::State& state) {
  Bytes data = RandomBytes(state);
  for (auto _ : state) {
    RunReference<kMode, kEncipher>(data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr bool kEnc = true;
constexpr bool kDec = false;

// Only ECB encryption runs at three sizes; the other modes and directions run at 64 KiB only.
BENCHMARK(BM_Ours<BlowFish::ECB, kEnc>)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_CryptoPP<BlowFish::ECB, kEnc>)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Ours<BlowFish::ECB, kDec>)->Arg(65536);
BENCHMARK(BM_CryptoPP<BlowFish::ECB, kDec>)->Arg(65536);
BENCHMARK(BM_Ours<BlowFish::CBC, kEnc>)->Arg(65536);
BENCHMARK(BM_CryptoPP<BlowFish::CBC, kEnc>)->Arg(65536);
BENCHMARK(BM_Ours<BlowFish::CBC, kDec>)->Arg(65536);
BENCHMARK(BM_CryptoPP<BlowFish::CBC, kDec>)->Arg(65536);

// Building the cipher is the whole of the timed work, so this measures the key schedule, set
// against Crypto++'s below.
void BM_BlowFishKeySchedule(benchmark::State& state) {
  for (auto _ : state) {
    BlowFish cipher(kKey, sizeof(kKey));
    benchmark::DoNotOptimize(cipher);
  }
}
BENCHMARK(BM_BlowFishKeySchedule);

// Only the encryption object is built, which carries Crypto++'s own key schedule.
void BM_CryptoPPKeySchedule(benchmark::State& state) {
  for (auto _ : state) {
    CryptoPP::Blowfish::Encryption cipher(kKey, sizeof(kKey));
    benchmark::DoNotOptimize(cipher);
  }
}
BENCHMARK(BM_CryptoPPKeySchedule);

}  // namespace
