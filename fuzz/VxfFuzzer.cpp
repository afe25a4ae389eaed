// libFuzzer target for the VXF channel and DMX-mode readers: the input is parsed as XML with the
// program's own checks (size, nesting depth, element count), as the import parses a file; every
// "DmxMode" and "Channel" element in it is read and asked every query. The readers may only
// refuse with their error (XVxfRead); any other exception, crash or sanitizer report is a finding.
// Seeded from tests/data/vxf.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/vxf
//   fuzz/rw_fuzz_vxf -max_total_time=60 corpus/vxf ../tests/data/vxf
#include <QDomDocument>
#include <QDomNodeList>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/VxfImport.h"
#include "formats/VxfReadDriver.h"

namespace {

void ReadEvery(const QDomDocument& document, const QString& tag) {
  const QDomNodeList elements = document.elementsByTagName(tag);
  for (int i = 0; i < elements.size(); ++i) {
    try {
      kel::test::ReadAndAsk(elements.item(i).toElement());
    } catch (const kel::XVxfRead&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QDomDocument document;
  if (kel::ParseVxfText(std::string_view(reinterpret_cast<const char*>(data), size), document)) return 0;
  ReadEvery(document, QStringLiteral("DmxMode"));
  ReadEvery(document, QStringLiteral("Channel"));
  return 0;
}
