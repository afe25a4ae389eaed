// libFuzzer target for the whole VXF file reader: the input is written to a file that the import,
// the probe, the preview, the survey and the VXF reader each read, converting every "Fixture"
// element. A file may be refused and a fixture may fail with its result text; any exception that
// leaves a reader, a crash or a sanitizer report is a finding. The colour map holds the filters
// of the hand-written fixtures, so wheels get past their colour lookup. Seeded from
// tests/data/vxf/fixtures.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/vxffile
//   fuzz/rw_fuzz_vxffile -max_total_time=60 corpus/vxffile ../tests/data/vxf/fixtures
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/FixtureReader.h"
#include "formats/VxfFixtureSupport.h"
#include "formats/VxfImport.h"

namespace {

QString gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  if (!kel::test::LoadFixtureColourMap(error)) std::abort();
  char name[] = "/tmp/rw_fuzz_vxffile_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  gPath = QString::fromLocal8Bit(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(gPath.toLocal8Bit().constData(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  std::vector<kel::VxfImportRecord> records;
  kel::ImportVxfFile(gPath, records);
  for (const kel::VxfImportRecord& record : records) {
    // A converted class must have passed the integrity check.
    if (record.fixtureClass && record.result != "OK") std::abort();
  }
  bool atmospheric = false;
  kel::ProbeVxfFile(gPath, atmospheric);
  QString category;
  kel::PreviewVxfFile(gPath, category);
  kel::VxfSurveyCounts counts;
  kel::SurveyVxfFile(gPath, counts);
  std::ostringstream log;
  kel::VXFFixtureReader reader(log);
  reader.Read(gPath);
  return 0;
}
