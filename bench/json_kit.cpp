// Speed of the fixture JSON reader and writer beside their yardsticks, on real fixture texts (the
// largest kept with the tests and one of median size): a bare nlohmann-json parse of the text
// against the whole fixture read (parse, header and definition), and nlohmann-json's dump of the
// same document against the fixture JSON text writer. After the runs the ratios of CPU time per
// iteration are printed (CPU time, so that other load on the machine disturbs them less; with
// --benchmark_repetitions the medians are compared).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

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

bool HaveSample(benchmark::State& state, const std::string& text) {
  if (!text.empty()) return true;
  state.SkipWithError("the real fixture data is missing");
  return false;
}

void SetLabel(benchmark::State& state, const std::string& text) {
  state.SetLabel(kSamples[state.range(0)].label);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// (a) The yardstick of the reader: nlohmann-json parses the text into its document.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = SampleText(static_cast<int>(state.range(0)));
  if (!HaveSample(state, text)) return;
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  SetLabel(state, text);
}

// (b) The whole fixture read: the text parsed by the kit, the header and the definition built.
void BM_FixtureRead(benchmark::State& state) {
  const std::string& text = SampleText(static_cast<int>(state.range(0)));
  if (!HaveSample(state, text)) return;
  for (auto _ : state) {
    kel::FixtureJsonHeader header;
    kel::FixtureAttributes definition;
    kel::ReadFixtureJson(kel::ParseFixtureJsonText(text), header, definition);
    benchmark::DoNotOptimize(definition);
  }
  SetLabel(state, text);
}

// (c) The yardstick of the writer: nlohmann-json writes the same document with the same indent.
void BM_NlohmannDump(benchmark::State& state) {
  const std::string& text = SampleText(static_cast<int>(state.range(0)));
  if (!HaveSample(state, text)) return;
  const nlohmann::json document = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string written = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    benchmark::DoNotOptimize(written);
  }
  SetLabel(state, text);
}

// (d) The fixture JSON text writer, from the read header and definition.
void BM_FixtureWrite(benchmark::State& state) {
  const std::string& text = SampleText(static_cast<int>(state.range(0)));
  if (!HaveSample(state, text)) return;
  kel::FixtureJsonHeader header;
  kel::FixtureAttributes definition;
  kel::ReadFixtureJson(kel::ParseFixtureJsonText(text), header, definition);
  for (auto _ : state) {
    std::string written = kel::FixtureJsonText(header, definition);
    benchmark::DoNotOptimize(written);
  }
  SetLabel(state, text);
}

BENCHMARK(BM_NlohmannParse)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixtureRead)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDump)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixtureWrite)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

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
    out << "\nRatios of CPU time (measured code / yardstick, same run):\n";
    for (int i = 0; i < static_cast<int>(std::size(kSamples)); ++i) {
      PrintRatio(out, "read / parse", "BM_FixtureRead", "BM_NlohmannParse", i, 2.0);
      PrintRatio(out, "write / dump", "BM_FixtureWrite", "BM_NlohmannDump", i, 4.0);
    }
  }

 private:
  void PrintRatio(std::ostream& out, const char* what, const std::string& measured,
                  const std::string& yardstick, int sample, double goal) {
    std::string suffix = "/";
    suffix += std::to_string(sample);
    const auto m = mSeconds.find(measured + suffix);
    const auto y = mSeconds.find(yardstick + suffix);
    if (m == mSeconds.end() || y == mSeconds.end() || y->second <= 0) return;
    const double ratio = m->second / y->second;
    out << "  " << kSamples[sample].label << " " << what << ": " << ratio << "x (goal within " << goal
        << "x) " << (ratio <= goal ? "met" : "MISSED") << "\n";
  }

  std::map<std::string, double> mSeconds;  // CPU time per iteration, by run name
  std::set<std::string> mMedians;          // run names whose figure is a median
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
