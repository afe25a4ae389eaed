// Saving and loading a large fixture class to and from memory in its native form, each beside its
// yardstick: a memcpy of the same bytes, timed in the same run. The class is measured at 1, 4 and
// 16 times its size (the argument: its modes repeated). The load and save benchmarks also report
// their CPU time as a multiple of that memcpy ("x_memcpy"), the memcpy itself ("memcpy_us") and
// the allocations of one save or load ("allocs"); after the runs each is printed beside its
// yardstick with the ratio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "RunWithReporter.h"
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

// The sizes measured, as multiples of the large class.
constexpr int kScales[] = {1, 4, 16};

// 16 modes (times `scale`) of 8 cells with 12 attributes each, every attribute with a 16-range own
// list, and a 256-range shared wheel: 1.07 MB at scale 1.
rw::ComPtr<kel::FixtureClass> MakeLargeClass(int scale) {
  kel::FixtureAttributes definition;
  kel::AttributeValues wheel = kel::AttributeValues::Create(KEP::String("Wheel"));
  for (int i = 0; i < 256; ++i) {
    wheel->Append(kel::AttrValueRange(KEP::String(("Slot " + std::to_string(i)).c_str()),
                                      static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i),
                                      0xFF000000u | static_cast<std::uint32_t>(i)));
  }
  definition.AddValueList(wheel);
  for (int m = 0; m < 16 * scale; ++m) {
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

const std::string& LargeClassBytes(int scale) {
  static std::map<int, std::string> bytes;
  auto it = bytes.find(scale);
  if (it != bytes.end()) return it->second;
  std::string saved;
  MakeLargeClass(scale)->SaveToBytes(saved);
  return bytes[scale] = saved;
}

// The yardstick: one memcpy of `bytes` into a buffer of the same size, in nanoseconds (the best
// of several rounds, so that a disturbed round does not flatter the ratio).
double MemcpyNanoseconds(const std::string& bytes) {
  std::vector<char> copy(bytes.size());
  // About 200 MB copied per round, however large the class.
  const int copiesPerRound =
      std::max(4, static_cast<int>(200'000'000 / std::max<std::size_t>(bytes.size(), 1)));
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const double start = CpuNanoseconds();
    for (int i = 0; i < copiesPerRound; ++i) {
      std::memcpy(copy.data(), bytes.data(), bytes.size());
      benchmark::ClobberMemory();
    }
    const double ns = (CpuNanoseconds() - start) / copiesPerRound;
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
  const double memcpyNanoseconds = MemcpyNanoseconds(bytes);
  state.counters["x_memcpy"] = elapsed / iterations / memcpyNanoseconds;
  state.counters["memcpy_us"] = memcpyNanoseconds / 1000.0;
  state.counters["allocs"] = static_cast<double>(gAllocations - allocationsBefore) / iterations;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

void BM_MemcpyLargeFixtureBytes(benchmark::State& state) {
  const std::string& bytes = LargeClassBytes(static_cast<int>(state.range(0)));
  std::vector<char> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
void Scales(benchmark::internal::Benchmark* b) {
  for (int scale : kScales) b->Arg(scale);
}

BENCHMARK(BM_MemcpyLargeFixtureBytes)->Apply(Scales)->Unit(benchmark::kMicrosecond);

// Saves into the same string again and again, which keeps its memory.
void BM_SaveLargeFixture(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  rw::ComPtr<kel::FixtureClass> fixture = MakeLargeClass(scale);
  std::string bytes;
  MeasureAgainstMemcpy(state, LargeClassBytes(scale), [&] {
    fixture->SaveToBytes(bytes);
    benchmark::DoNotOptimize(bytes.data());
  });
}
BENCHMARK(BM_SaveLargeFixture)->Apply(Scales)->Unit(benchmark::kMicrosecond);

// Saves into a new string every time, as a single save (a file, a drag) makes it: room for the
// whole file is reserved ahead.
void BM_SaveLargeFixtureIntoNewString(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  rw::ComPtr<kel::FixtureClass> fixture = MakeLargeClass(scale);
  MeasureAgainstMemcpy(state, LargeClassBytes(scale), [&] {
    std::string bytes;
    fixture->SaveToBytes(bytes);
    benchmark::DoNotOptimize(bytes.data());
  });
}
BENCHMARK(BM_SaveLargeFixtureIntoNewString)->Apply(Scales)->Unit(benchmark::kMicrosecond);

void BM_LoadLargeFixture(benchmark::State& state) {
  const std::string& bytes = LargeClassBytes(static_cast<int>(state.range(0)));
  MeasureAgainstMemcpy(state, bytes, [&] {
    rw::ComPtr<kel::FixtureClass> loaded(kel::LoadTwfixBytes(bytes.data(), bytes.size()).Take());
    if (!loaded) state.SkipWithError("the large fixture did not load");
    benchmark::DoNotOptimize(loaded.get());
  });
}
BENCHMARK(BM_LoadLargeFixture)->Apply(Scales)->Unit(benchmark::kMicrosecond);

// The console report, then each save and load beside its memcpy, from the runs' counters (with
// --benchmark_repetitions, the medians).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.counters.count("x_memcpy") == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      if (!median && mFigures.count(name) != 0 && mFigures[name].median) continue;
      Figures& figures = mFigures[name];
      figures.median = median;
      figures.ratio = run.counters.at("x_memcpy");
      figures.memcpyMicroseconds = run.counters.at("memcpy_us");
      figures.allocations = run.counters.at("allocs");
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nOurs beside a memcpy of the same bytes, CPU time in the same process:\n";
    for (const auto& [name, f] : mFigures) {
      const bool load = name.find("Load") != std::string::npos;
      char line[256];
      std::snprintf(line, sizeof line,
                    "  %-40s ours %10.1f us  memcpy %8.1f us  ratio %6.1fx  allocs %8.0f%s\n", name.c_str(),
                    f.ratio * f.memcpyMicroseconds, f.memcpyMicroseconds, f.ratio, f.allocations,
                    load ? (f.ratio < 120 ? "  (goal under 120x) met" : "  (goal under 120x) MISSED") : "");
      out << line;
    }
  }

 private:
  struct Figures {
    bool median = false;
    double ratio = 0;
    double memcpyMicroseconds = 0;
    double allocations = 0;
  };
  std::map<std::string, Figures> mFigures;
};

}  // namespace

int main(int argc, char** argv) { return RunWithReporter<RatioReporter>(argc, argv); }
