// Reading VXF exchange files fixture by fixture: the import that keeps one record per "Fixture"
// element, and the probe, preview and survey that read less of each.
#pragma once

#include <QDomDocument>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture/FixtureClass.h"
#include "formats/vxf/VxfFixtureConverter.h"
#include "platform/ComPtr.h"
#include "platform/ReadResult.h"

namespace kel {

// The most bytes a VXF file may hold. Real files are a few hundred kilobytes at most; the DOM of
// a file takes many times its size, so larger files are refused before they are parsed.
inline constexpr std::uint64_t kMaxVxfFileBytes = 16u * 1024 * 1024;
// The deepest element nesting a VXF file may have (a fixture is six levels deep). Qt's DOM
// builds and frees its tree recursively, so deeper files are refused before they are parsed.
inline constexpr int kMaxVxfDepth = 256;
// The most elements a VXF file may hold. A large real fixture has some ten thousand; every
// element costs the DOM a few hundred bytes, so a file of millions of tiny elements is refused.
inline constexpr std::uint64_t kMaxVxfElements = 500000;

// One "Fixture" element of an imported file.
struct VxfImportRecord {
  // Null when the element gave no class.
  rw::ComPtr<IFixtureClass> fixtureClass;
  // UTF-8: the converter's log for the element and, on success, the class's text dump.
  std::string definitionText;
  // "OK", "ERROR" (no class), "Error: " + the converter's text, or "Unsupported Fixture".
  std::string result;
  // Why the converter refused the element, e.g. "...: filter {...} is not in the colour map";
  // empty when it converted or gave no reason.
  std::string reason;
  // False when the converter threw.
  bool converted = true;
};

// Reads and parses the file into the document. None when it was parsed; else the failure:
// KEP_E_GENERAL_FILE_READ_ERROR for a file that cannot be opened or read (a folder, a device,
// a pipe), kFileTooLarge for one above kMaxVxfFileBytes, kInvalidData for a file that is not
// well-formed XML (the text gives line and column), nests deeper than kMaxVxfDepth or holds
// more than kMaxVxfElements elements; E_OUTOFMEMORY.
std::optional<rw::ReadFailure> ReadVxfDocument(const QString& path, QDomDocument& document);
// Parses VXF text already in memory with the same checks (kFileTooLarge above kMaxVxfFileBytes;
// kInvalidData for text that is not well-formed XML, nests too deep or holds too many elements;
// E_OUTOFMEMORY). Readers of VXF text that does not come from a file parse it through this, so
// that deep nesting never reaches the DOM parser.
std::optional<rw::ReadFailure> ParseVxfText(std::string_view bytes, QDomDocument& document);

// The element's XML text (UTF-8, no indentation), as an imported class keeps it as its
// original data: QDomNode::save's text with the attributes of each element ordered by name, so
// that one file gives the same text in every run.
std::string VxfElementText(const QDomElement& element);

// Each of the four walks the "Fixture" children of the file's document element. They return
// false, with the reason in `why` when given, when the file cannot be read or parsed (see
// ReadVxfDocument); nothing is added then.

// Appends one record per "Fixture" element (the vector is never cleared); a converted class
// keeps the element's XML text as its original data.
bool ImportVxfFile(const QString& path, std::vector<VxfImportRecord>& records,
                   rw::ReadFailure* why = nullptr);
// What ImportVxfFixtures keeps of each converted fixture.
enum class VxfImportDetail {
  kFull,         // as ImportVxfFile: original data, text dump, "Error: " before a converter text
  kClassesOnly,  // the class and the converter's log; a converter text is the result as it is
};
bool ImportVxfFixtures(const QString& path, std::vector<VxfImportRecord>& records, VxfImportDetail detail,
                       rw::ReadFailure* why = nullptr);
// atmospheric: the file's category is "Atmospheric Effects" and its fixture throws no light.
bool ProbeVxfFile(const QString& path, bool& atmospheric, rw::ReadFailure* why = nullptr);
// The category of the first "Fixture" element the converter can read; false when none can.
bool PreviewVxfFile(const QString& path, QString& category, rw::ReadFailure* why = nullptr);
// Adds every readable fixture's shutter-channel counts.
bool SurveyVxfFile(const QString& path, VxfSurveyCounts& counts, rw::ReadFailure* why = nullptr);

}  // namespace kel
