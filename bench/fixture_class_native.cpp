// Saving and loading a large fixture class to and from memory in its native form, each beside its
// yardstick: a memcpy of the same bytes, timed in the same run. The load and save benchmarks also
// report their CPU time as a multiple of that memcpy ("x_memcpy") and the allocations of one save
// or load ("allocs").
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

// Every allocation of the program goes through these, so a benchmark can count its own.
namespace {
std::uint64_t gAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++gAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// CPU time of this thread in nanoseconds: the ratios stay fair on a machine busy with other work.
double CpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// 16 modes of 8 cells with 12 attributes each, every attribute with a 16-range own list, and a
// 256-range shared wheel.
rw::ComPtr<kel::FixtureClass> MakeLargeClass() {
  kel::FixtureAttributes definition;
  kel::AttributeValues wheel = kel::AttributeValues::Create(KEP::String("Wheel"));
  for (int i = 0; i < 256; ++i) {
    wheel->Append(kel::AttrValueRange(KEP::String(("Slot " + std::to_string(i)).c_str()),
                                      static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i),
                                      0xFF000000u | static_cast<std::uint32_t>(i)));
  }
  definition.AddValueList(wheel);
  for (int m = 0; m < 16; ++m) {
    auto* mode = new kel::FixtureModeDefn(KEP::String(("Mode " + std::to_string(m)).c_str()), 0);
    for (int c = 0; c < 8; ++c) {
      auto* cell = new kel::FixtureCellAttributes();
      for (int a = 0; a < 12; ++a) {
        kel::FixtureAttribute* attribute =
            cell->AddAttribute(a + 1, static_cast<std::uint16_t>(c * 12 + a), KEP::String("Attribute"));
        for (int r = 0; r < 16; ++r) {
          attribute->GetOwnValues().AddRange(kel::AttrValueRange(KEP::String("Range"),
                                                                 static_cast<std::uint16_t>(r * 16),
                                                                 static_cast<std::uint16_t>(r * 16 + 15)));
        }
      }
      mode->NewCell(cell);
    }
    definition.AddMode(mode);
  }
  return rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(
      sys::ClassId::CreateUnique(), {}, 0, "bench", KEP::String("Large"), KEP::String("Bench"), definition));
}

const std::string& LargeClassBytes() {
  static const std::string bytes = [] {
    std::string saved;
    MakeLargeClass()->SaveToBytes(saved);
    return saved;
  }();
  return bytes;
}

// The yardstick: one memcpy of `bytes` into a buffer of the same size, in nanoseconds (the best
// of several rounds, so that a disturbed round does not flatter the ratio).
double MemcpyNanoseconds(const std::string& bytes) {
  std::vector<char> copy(bytes.size());
  constexpr int kCopiesPerRound = 200;
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const double start = CpuNanoseconds();
    for (int i = 0; i < kCopiesPerRound; ++i) {
      std::memcpy(copy.data(), bytes.data(), bytes.size());
      benchmark::ClobberMemory();
    }
    const double ns = (CpuNanoseconds() - start) / kCopiesPerRound;
    if (round == 0 || ns < best) best = ns;
  }
  return best;
}

// Runs `operation` as the measured loop and reports its CPU time per iteration as a multiple of
// the memcpy of `bytes` ("x_memcpy") and its allocations per iteration ("allocs").
template <class Operation>
void MeasureAgainstMemcpy(benchmark::State& state, const std::string& bytes, Operation operation) {
  const std::uint64_t allocationsBefore = gAllocations;
  const double start = CpuNanoseconds();
  for (auto _ : state) operation();
  const double elapsed = CpuNanoseconds() - start;
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = elapsed / iterations / MemcpyNanoseconds(bytes);
  state.counters["allocs"] = static_cast<double>(gAllocations - allocationsBefore) / iterations;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

void BM_MemcpyLargeFixtureBytes(benchmark::State& state) {
  const std::string& bytes = LargeClassBytes();
  std::vector<char> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_MemcpyLargeFixtureBytes)->Unit(benchmark::kMicrosecond);

// Saves into the same string again and again, which keeps its memory.
void BM_SaveLargeFixture(benchmark::State& state) {
  rw::ComPtr<kel::FixtureClass> fixture = MakeLargeClass();
  std::string bytes;
  MeasureAgainstMemcpy(state, LargeClassBytes(), [&] {
    fixture->SaveToBytes(bytes);
    benchmark::DoNotOptimize(bytes.data());
  });
}
BENCHMARK(BM_SaveLargeFixture)->Unit(benchmark::kMicrosecond);

// Saves into a new string every time, as a single save (a file, a drag) makes it: room for the
// whole file is reserved ahead.
void BM_SaveLargeFixtureIntoNewString(benchmark::State& state) {
  rw::ComPtr<kel::FixtureClass> fixture = MakeLargeClass();
  MeasureAgainstMemcpy(state, LargeClassBytes(), [&] {
    std::string bytes;
    fixture->SaveToBytes(bytes);
    benchmark::DoNotOptimize(bytes.data());
  });
}
BENCHMARK(BM_SaveLargeFixtureIntoNewString)->Unit(benchmark::kMicrosecond);

void BM_LoadLargeFixture(benchmark::State& state) {
  const std::string& bytes = LargeClassBytes();
  MeasureAgainstMemcpy(state, bytes, [&] {
    rw::ComPtr<kel::FixtureClass> loaded(kel::LoadTwfixBytes(bytes.data(), bytes.size()).Take());
    if (!loaded) state.SkipWithError("the large fixture did not load");
    benchmark::DoNotOptimize(loaded.get());
  });
}
BENCHMARK(BM_LoadLargeFixture)->Unit(benchmark::kMicrosecond);

}  // namespace
