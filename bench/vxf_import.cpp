// Importing a folder of 1,000 VXF fixture files beside its yardstick, a bare Qt DOM parse of the
// same files, in the same run. The import reports its CPU time as a multiple of the bare parse
// ("x_bare_parse" of the mean passes, "x_bare_fastest" of the fastest ones); a third benchmark
// splits one import pass into its stages and reports each stage's share of the pass, to show
// where the time beyond the parse goes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "formats/VxfFixtureSupport.h"
#include "formats/VxfImport.h"
#include "kep/string/KEPString.h"

namespace {

constexpr int kFixtureFiles = 1000;

// CPU time of this thread in nanoseconds: the ratios stay fair on a machine busy with other work.
double CpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

QByteArray ReadTemplate(const char* name) {
  QFile file(kel::test::FixtureFile(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The folder: the hand-written par, moving head, bar, fogger, dimmer, rotating-gobo and prism
// fixtures in turn, each file with its own GUID.
class Folder {
 public:
  Folder() {
    std::string error;
    if (!kel::test::LoadFixtureColourMap(error)) return;
    const char* names[] = {"par-rgb.vxf",      "moving-head.vxf",   "bar.vxf",  "fog.vxf",
                           "dimmer-white.vxf", "rotating-gobo.vxf", "prism.vxf"};
    std::vector<std::pair<QByteArray, QByteArray>> templates;
    for (const char* name : names) {
      QByteArray text = ReadTemplate(name);
      const int start = text.indexOf("Identifier=\"") + 12;
      const int end = text.indexOf('"', start);
      if (start < 12 || end < 0) return;
      templates.emplace_back(text, text.mid(start, end - start));
    }
    for (int i = 0; i < kFixtureFiles; ++i) {
      auto [text, identifier] = templates[static_cast<std::size_t>(i) % templates.size()];
      char guid[40];
      std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", static_cast<unsigned>(i),
                    static_cast<unsigned>(i));
      text.replace(identifier, guid);
      const QString path = mDir.filePath(QStringLiteral("fixture-%1.vxf").arg(i, 4, 10, QLatin1Char('0')));
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return;
      mBytes += static_cast<std::int64_t>(text.size());
      mPaths.push_back(path);
    }
  }

  bool Ready() const { return mPaths.size() == kFixtureFiles; }
  const std::vector<QString>& Paths() const { return mPaths; }
  std::int64_t Bytes() const { return mBytes; }

 private:
  QTemporaryDir mDir;
  std::vector<QString> mPaths;
  std::int64_t mBytes = 0;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The yardstick: each file opened and parsed into a DOM document, nothing else.
int BareParse(const Folder& folder) {
  int parsed = 0;
  for (const QString& path : folder.Paths()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    QDomDocument document(QStringLiteral("mydocument"));
    if (document.setContent(&file)) ++parsed;
  }
  return parsed;
}

// The whole import of the folder; the number of classes made.
int ImportFolder(const Folder& folder) {
  int classes = 0;
  for (const QString& path : folder.Paths()) {
    std::vector<kel::VxfImportRecord> records;
    kel::ImportVxfFile(path, records);
    for (const kel::VxfImportRecord& record : records) classes += record.fixtureClass ? 1 : 0;
  }
  return classes;
}

void BM_VxfBareDomParse(benchmark::State& state) {
  const Folder& folder = TheFolder();
  if (!folder.Ready()) return state.SkipWithError("the fixture folder could not be made");
  for (auto _ : state) {
    if (BareParse(folder) != kFixtureFiles) return state.SkipWithError("a file did not parse");
  }
  state.SetBytesProcessed(state.iterations() * folder.Bytes());
  state.SetItemsProcessed(state.iterations() * kFixtureFiles);
}
BENCHMARK(BM_VxfBareDomParse)->Unit(benchmark::kMillisecond);

void BM_VxfImportFolder(benchmark::State& state) {
  const Folder& folder = TheFolder();
  if (!folder.Ready()) return state.SkipWithError("the fixture folder could not be made");
  // The yardstick in this run, before and after the import, so that both see the same machine
  // load. Both ratios are given: of the mean pass times, and of the fastest passes, which other
  // work on a busy machine disturbs least.
  std::vector<double> bare;
  const auto bareParse = [&folder, &bare] {
    for (int i = 0; i < 3; ++i) {
      const double start = CpuNanoseconds();
      BareParse(folder);
      bare.push_back(CpuNanoseconds() - start);
    }
  };
  bareParse();
  std::vector<double> import;
  for (auto _ : state) {
    const double start = CpuNanoseconds();
    if (ImportFolder(folder) != kFixtureFiles) return state.SkipWithError("a fixture did not convert");
    import.push_back(CpuNanoseconds() - start);
  }
  bareParse();
  const auto mean = [](const std::vector<double>& times) {
    return std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  };
  const auto fastest = [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  };
  state.counters["x_bare_parse"] = mean(import) / mean(bare);
  state.counters["x_bare_fastest"] = fastest(import) / fastest(bare);
  state.SetBytesProcessed(state.iterations() * folder.Bytes());
  state.SetItemsProcessed(state.iterations() * kFixtureFiles);
}
BENCHMARK(BM_VxfImportFolder)->Unit(benchmark::kMillisecond);

// One import pass in its stages, each stage's CPU time as a share of the pass: reading and
// parsing the file (with the size and nesting checks), reading the "Fixture" element, building
// and checking the class, keeping the element's text, and the class's text dump.
void BM_VxfImportStages(benchmark::State& state) {
  const Folder& folder = TheFolder();
  if (!folder.Ready()) return state.SkipWithError("the fixture folder could not be made");
  double parse = 0, read = 0, convert = 0, original = 0, dump = 0;
  for (auto _ : state) {
    for (const QString& path : folder.Paths()) {
      double mark = CpuNanoseconds();
      const auto lap = [&mark](double& stage) {
        const double now = CpuNanoseconds();
        stage += now - mark;
        mark = now;
      };
      QDomDocument document;
      if (kel::ReadVxfDocument(path, document)) return state.SkipWithError("a file was refused");
      lap(parse);
      const QDomElement element = document.documentElement().firstChildElement(QStringLiteral("Fixture"));
      std::ostringstream log;
      kel::VxfFixtureConverter converter(element, log);
      lap(read);
      rw::ComPtr<kel::FixtureClass> fixture = converter.Convert();
      if (!fixture) return state.SkipWithError("a fixture did not convert");
      lap(convert);
      fixture->GetOriginalData()->originalData = kel::VxfElementText(element);
      lap(original);
      log << KEP::ToUtf8String(fixture->GetDumpText());
      lap(dump);
    }
  }
  const double total = parse + read + convert + original + dump;
  state.counters["parse"] = parse / total;
  state.counters["read_element"] = read / total;
  state.counters["convert"] = convert / total;
  state.counters["original_data"] = original / total;
  state.counters["dump_text"] = dump / total;
}
BENCHMARK(BM_VxfImportStages)->Unit(benchmark::kMillisecond);

}  // namespace
