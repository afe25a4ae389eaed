// Speed of the fixture JSON reader and writer beside their yardsticks, on real fixture texts, all
// measured in one process:
// - read: the path the program takes from a JSON text to a fixture class (the flat document
//   parse, the header and definition read, the class made) against nlohmann-json's parse of the
//   same text into its document; on the largest fixture kept with the tests and one of median
//   size.
// - write: the fixture JSON text writer against nlohmann-json's dump of a document holding the
//   same members (it writes the very same bytes, which is checked before the runs), on the
//   largest fixture and on it with its modes repeated to 4 and 16 times the size. Both sides
//   write under the same memory conditions: "warm" runs write into one string kept from run to
//   run (its memory already touched), "fresh" runs into a new string each time with room for the
//   whole text reserved (memory the allocator may hand out untouched, faulting page by page).
// After the runs each pair is printed: ours, its yardstick and the ratio of CPU time per
// iteration (CPU time, so that other load on the machine disturbs it less; with
// --benchmark_repetitions the medians are compared).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunWithReporter.h"
#include "fixture/json/FixtureClassJson.h"
#include "fixture/json/FixtureJson.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  const char* label;
  const char* file;  // under the real fixture folder
};
const Sample kSamples[] = {
    {"largest", "chroma-q/color-force-ii-48.json"},  // 708 KB
    {"typical", "american-dj/boom-box-fx2.json"},    // 9.7 KB, the median size
};
constexpr int kLargest = 0;
// The sizes the writer is measured at, as multiples of the largest fixture.
constexpr int kScales[] = {1, 4, 16};

const std::string& SampleText(int index) {
  static std::map<int, std::string> texts;
  auto it = texts.find(index);
  if (it != texts.end()) return it->second;
  const fs::path path = fs::path(RW_SHARED_DATA_DIR) / "fixtures" / kSamples[index].file;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return texts[index] = text.str();
}

// The largest fixture with its modes repeated `scale` times, read into a header and a
// definition, and the nlohmann-json document of its written text.
struct WriteSample {
  kel::FixtureJsonHeader header;
  kel::FixtureAttributes definition;
  nlohmann::json document;
  std::size_t bytes = 0;  // of the written text
  std::string fault;      // why the sample cannot be measured
};

const WriteSample& ScaledSample(int scale) {
  static std::map<int, WriteSample> samples;
  auto it = samples.find(scale);
  if (it != samples.end()) return it->second;
  WriteSample& sample = samples[scale];
  const std::string& text = SampleText(kLargest);
  if (text.empty()) {
    sample.fault = "the real fixture data is missing";
    return sample;
  }
  nlohmann::json source = nlohmann::json::parse(text);
  nlohmann::json& modes = source["Attributes"]["Modes1"];
  const nlohmann::json once = modes;
  for (int i = 1; i < scale; ++i) {
    for (const nlohmann::json& mode : once) modes.push_back(mode);
  }
  const std::string scaled = source.dump();
  const jsonxx::FlatDocument parsed = kel::ParseFixtureJsonFlat(scaled);
  kel::ReadFixtureJson(parsed.root(), sample.header, sample.definition);
  const std::string written = kel::FixtureJsonText(sample.header, sample.definition);
  sample.bytes = written.size();
  sample.document = nlohmann::json::parse(written);
  if (sample.document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) != written) {
    sample.fault = "the yardstick does not write the same text";
  }
  return sample;
}

bool Usable(benchmark::State& state, const std::string& fault) {
  if (fault.empty()) return true;
  state.SkipWithError(fault.c_str());
  return false;
}

void Count(benchmark::State& state, const char* label, std::size_t bytes) {
  state.SetLabel(label);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// ---- read

// The yardstick of the reader: nlohmann-json parses the text into its document.
void BM_NlohmannParse(benchmark::State& state) {
  const int sample = static_cast<int>(state.range(0));
  const std::string& text = SampleText(sample);
  if (!Usable(state, text.empty() ? "the real fixture data is missing" : "")) return;
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  Count(state, kSamples[sample].label, text.size());
}

// The program's read of a JSON text: a fixture class from it.
void BM_FixtureRead(benchmark::State& state) {
  const int sample = static_cast<int>(state.range(0));
  const std::string& text = SampleText(sample);
  if (!Usable(state, text.empty() ? "the real fixture data is missing" : "")) return;
  for (auto _ : state) {
    rw::ReadResult<kel::FixtureClass> read = kel::FixtureClassFromJsonText(text, 0);
    if (!read) {
      state.SkipWithError(read.Text().c_str());
      return;
    }
    rw::ComPtr<kel::FixtureClass> fixture(read.Take());
    benchmark::DoNotOptimize(fixture.get());
  }
  Count(state, kSamples[sample].label, text.size());
}

// ---- write

// nlohmann-json's dump, as json::dump makes it, but into a string that the caller keeps.
void DumpInto(const nlohmann::json& document, std::string& text) {
  text.clear();
  nlohmann::detail::serializer<nlohmann::json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(text), ' ',
      nlohmann::json::error_handler_t::replace);
  serializer.dump(document, true, false, 2);
}

enum class Buffer { kWarm, kFresh };

// Runs `write(sample, text)` as the measured loop. Warm: into one string kept from run to run.
// Fresh: into a new string each time with room for the whole text reserved ahead, so that both
// sides write into untouched memory of the same size (left to grow, the two would end in blocks of
// different sizes, one of them perhaps above the allocator's threshold for fresh pages, and the
// pair would measure the allocator rather than the writers).
template <class Write>
void MeasureWrite(benchmark::State& state, Buffer buffer, Write write) {
  const WriteSample& sample = ScaledSample(static_cast<int>(state.range(0)));
  if (!Usable(state, sample.fault)) return;
  std::string kept;
  write(sample, kept);
  for (auto _ : state) {
    if (buffer == Buffer::kWarm) {
      write(sample, kept);
      benchmark::DoNotOptimize(kept.data());
      continue;
    }
    std::string text;
    text.reserve(sample.bytes);
    write(sample, text);
    benchmark::DoNotOptimize(text.data());
  }
  Count(state, "largest", sample.bytes);
}

void Dump(const WriteSample& sample, std::string& text) { DumpInto(sample.document, text); }
void Write(const WriteSample& sample, std::string& text) {
  kel::WriteFixtureJsonText(sample.header, sample.definition, text);
}

void BM_NlohmannDumpWarm(benchmark::State& state) { MeasureWrite(state, Buffer::kWarm, Dump); }
void BM_FixtureWriteWarm(benchmark::State& state) { MeasureWrite(state, Buffer::kWarm, Write); }
void BM_NlohmannDumpFresh(benchmark::State& state) { MeasureWrite(state, Buffer::kFresh, Dump); }
void BM_FixtureWriteFresh(benchmark::State& state) { MeasureWrite(state, Buffer::kFresh, Write); }

void Samples(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(kSamples)); ++i) b->Arg(i);
}
void Scales(benchmark::internal::Benchmark* b) {
  for (int scale : kScales) b->Arg(scale);
}

BENCHMARK(BM_NlohmannParse)->Apply(Samples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixtureRead)->Apply(Samples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDumpWarm)->Apply(Scales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixtureWriteWarm)->Apply(Scales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDumpFresh)->Apply(Scales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixtureWriteFresh)->Apply(Scales)->Unit(benchmark::kMicrosecond);

// The console report, plus the CPU time per iteration of every run kept for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      // With repetitions the median stands for the benchmark; without, its single run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      if (!median && mMedians.count(name) != 0) continue;
      if (median) mMedians.insert(name);
      mSeconds[name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nOurs beside its yardstick, CPU time per iteration in the same process:\n";
    for (int i = 0; i < static_cast<int>(std::size(kSamples)); ++i) {
      PrintRatio(out, std::string(kSamples[i].label) + " read / parse", "BM_FixtureRead", "BM_NlohmannParse",
                 i, 2.0);
    }
    for (int scale : kScales) {
      const std::string size = "largest x" + std::to_string(scale);
      PrintRatio(out, size + " write / dump, warm buffers", "BM_FixtureWriteWarm", "BM_NlohmannDumpWarm",
                 scale, 2.5);
    }
    for (int scale : kScales) {
      const std::string size = "largest x" + std::to_string(scale);
      PrintRatio(out, size + " write / dump, fresh buffers", "BM_FixtureWriteFresh", "BM_NlohmannDumpFresh",
                 scale, 2.5);
    }
  }

 private:
  void PrintRatio(std::ostream& out, const std::string& what, const std::string& measured,
                  const std::string& yardstick, int arg, double goal) {
    const std::string suffix = "/" + std::to_string(arg);
    const auto m = mSeconds.find(measured + suffix);
    const auto y = mSeconds.find(yardstick + suffix);
    if (m == mSeconds.end() || y == mSeconds.end() || y->second <= 0) return;
    const double ratio = m->second / y->second;
    char line[256];
    std::snprintf(line, sizeof line,
                  "  %-40s ours %10.1f us  yardstick %10.1f us  ratio %5.2fx (goal within %.1fx) %s\n",
                  what.c_str(), m->second * 1e6, y->second * 1e6, ratio, goal,
                  ratio <= goal ? "met" : "MISSED");
    out << line;
  }

  std::map<std::string, double> mSeconds;  // CPU time per iteration, by run name
  std::set<std::string> mMedians;          // run names whose figure is a median
};

}  // namespace

int main(int argc, char** argv) { return RunWithReporter<RatioReporter>(argc, argv); }
