// Reading VXF files fixture by fixture and turning the converter's failures into result texts.
#include "formats/VxfImport.h"

#include <QDomNamedNodeMap>
#include <QTextStream>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

#include "fixture/FixtureReadFailures.h"
#include "formats/vxf/VxfError.h"
#include "kep/string/KEPString.h"

namespace kel {

namespace {

// The position just past `end` at or after `from`, or npos.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t found = text.find(end, from);
  return found == std::string_view::npos ? found : found + end.size();
}

// The position just past the '>' that closes a tag or declaration opened before `from`, skipping
// quoted texts (which may hold '>') and, for a document type declaration, its internal subset.
std::size_t SkipTag(std::string_view text, std::size_t from) {
  int brackets = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return close;
      i = close;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// What the scan of an XML text found before the parser sees it.
struct XmlShape {
  int deepest = 0;             // the deepest element nesting
  std::uint64_t elements = 0;  // the number of elements
};

// The element nesting and count of the XML text; the scan stops as soon as either passes its
// limit. Comments, character data sections, processing instructions and declarations hold no
// elements. For text that is not well-formed the figures are only an estimate; the parser
// refuses such text.
XmlShape ScanXml(std::string_view text, int depthLimit, std::uint64_t elementLimit) {
  XmlShape shape;
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const std::string_view rest = text.substr(open);
    std::size_t next = std::string_view::npos;
    if (rest.substr(0, 4) == "<!--") {
      next = SkipPast(text, open + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      next = SkipPast(text, open + 9, "]]>");
    } else if (rest.substr(0, 2) == "<?") {
      next = SkipPast(text, open + 2, "?>");
    } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</") {
      if (rest.substr(0, 2) == "</") --depth;
      next = SkipTag(text, open + 2);
    } else {
      next = SkipTag(text, open + 1);
      if (++shape.elements > elementLimit) return shape;
      const bool selfClosing = next != std::string_view::npos && next >= 2 && text[next - 2] == '/';
      if (!selfClosing && ++depth > shape.deepest) {
        shape.deepest = depth;
        if (shape.deepest > depthLimit) return shape;
      }
    }
    if (next == std::string_view::npos) break;
    i = next;
  }
  return shape;
}

// Calls `visit` with each "Fixture" child element of the document element, in order. Tags are
// compared exactly.
template <typename Visit>
void ForEachFixture(const QDomDocument& document, Visit&& visit) {
  const QDomElement root = document.documentElement();
  for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
    if (!child.isElement()) continue;
    const QDomElement element = child.toElement();
    if (element.tagName() != QLatin1String("Fixture")) continue;
    visit(element);
  }
}

bool OpenDocument(const QString& path, QDomDocument& document, rw::ReadFailure* why) {
  std::optional<rw::ReadFailure> failure = ReadVxfDocument(path, document);
  if (!failure) return true;
  if (why != nullptr) *why = std::move(*failure);
  return false;
}

// The outcome of one fixture element: the class (when one was made) or the result text.
struct ElementOutcome {
  rw::ComPtr<FixtureClass> fixture;
  std::string result = "OK";
  // Why the converter refused the element, when it said (see VxfImportRecord::reason).
  std::string reason;
  bool converted = true;
};

// Builds the converter over the element and runs `work` with it, turning the converter's
// failures into the outcome. The converter's texts ("ASSERT failed", "Colour not found", "Cell
// out of range error") and its unsupported-class error are the failures the format knows; any
// other error of the element is also kept in its outcome, so that no exception leaves the walk.
template <typename Work>
ElementOutcome RunConverter(const QDomElement& element, std::ostream& log, const char* textPrefix,
                            Work&& work) {
  ElementOutcome outcome;
  try {
    VxfFixtureConverter converter(element, log);
    work(converter, outcome);
    return outcome;
  } catch (const XVxfRead& refused) {
    outcome.result = textPrefix + static_cast<const std::string&>(refused);
    outcome.reason = refused.Reason();
  } catch (const std::string& text) {
    outcome.result = textPrefix + text;
  } catch (const XVxfFixtureConverter&) {
    outcome.result = "Unsupported Fixture";
  } catch (const std::bad_alloc&) {
    outcome.result = std::string(textPrefix) + "out of memory";
  } catch (const std::exception& error) {
    outcome.result = std::string(textPrefix) + error.what();
  } catch (...) {
    outcome.result = std::string(textPrefix) + "unexpected failure";
  }
  outcome.fixture = nullptr;
  outcome.converted = false;
  return outcome;
}

}  // namespace

namespace {

std::optional<rw::ReadFailure> ParseText(std::string_view bytes, QDomDocument& document) {
  if (bytes.size() > kMaxVxfFileBytes) {
    return rw::ReadFailure{kFileTooLarge, "the text holds more than " + std::to_string(kMaxVxfFileBytes) + " bytes"};
  }
  const XmlShape shape = ScanXml(bytes, kMaxVxfDepth, kMaxVxfElements);
  if (shape.deepest > kMaxVxfDepth) {
    return rw::ReadFailure{kInvalidData,
                           "the XML nests elements deeper than " + std::to_string(kMaxVxfDepth) + " levels"};
  }
  if (shape.elements > kMaxVxfElements) {
    return rw::ReadFailure{kInvalidData,
                           "the XML holds more than " + std::to_string(kMaxVxfElements) + " elements"};
  }
  QString message;
  int line = 0;
  int column = 0;
  QDomDocument parsed(QStringLiteral("mydocument"));
  if (!parsed.setContent(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())), &message,
                         &line, &column)) {
    return rw::ReadFailure{kInvalidData, "the file is not well-formed XML (line " + std::to_string(line) +
                                             ", column " + std::to_string(column) + ": " +
                                             message.toStdString() + ")"};
  }
  document = parsed;
  return std::nullopt;
}

std::optional<rw::ReadFailure> ParseVxfFile(const QString& path, QDomDocument& document) {
  std::string bytes;
  if (auto failure = ReadFixtureFile(KEP::ToKepString(path), kMaxVxfFileBytes, bytes)) return failure;
  return ParseText(bytes, document);
}

}  // namespace

std::optional<rw::ReadFailure> ParseVxfText(std::string_view bytes, QDomDocument& document) {
  try {
    return ParseText(bytes, document);
  } catch (const std::bad_alloc&) {
    return rw::ReadFailure{E_OUTOFMEMORY, "there is not enough memory to read the text"};
  }
}

std::optional<rw::ReadFailure> ReadVxfDocument(const QString& path, QDomDocument& document) {
  try {
    return ParseVxfFile(path, document);
  } catch (const std::bad_alloc&) {
    return rw::ReadFailure{E_OUTOFMEMORY, "there is not enough memory to read the file"};
  }
}

namespace {

// The element's attributes ordered by name. Qt 5 keeps an element's attributes in a hash whose
// order changes with the process's hash seed and does not remember the document's order, so a
// fixed order is the only one that stays the same from run to run.
std::vector<QDomAttr> AttributesByName(const QDomElement& element) {
  const QDomNamedNodeMap attributes = element.attributes();
  std::vector<QDomAttr> sorted;
  sorted.reserve(static_cast<std::size_t>(attributes.count()));
  for (int i = 0; i < attributes.count(); ++i) sorted.push_back(attributes.item(i).toAttr());
  std::sort(sorted.begin(), sorted.end(),
            [](const QDomAttr& a, const QDomAttr& b) { return a.name() < b.name(); });
  return sorted;
}

// Writes the element as QDomNode::save does with indent 0 (the same line breaks, and every
// attribute, text, comment and section escaped by Qt itself), with its attributes ordered by name.
// The depth is bounded by the reader's nesting limit.
void SaveElement(const QDomElement& element, QTextStream& stream) {
  stream << '<' << element.tagName();
  for (const QDomAttr& attribute : AttributesByName(element)) {
    stream << ' ';
    attribute.save(stream, 0);
  }
  if (element.hasChildNodes()) {
    stream << '>';
    if (!element.firstChild().isText()) stream << '\n';  // a CDATA section counts as text
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
      if (child.isElement())
        SaveElement(child.toElement(), stream);
      else
        child.save(stream, 0);
    }
    stream << "</" << element.tagName() << '>';
  } else {
    stream << "/>";
  }
  if (!element.nextSibling().isText()) stream << '\n';
}

}  // namespace

std::string VxfElementText(const QDomElement& element) {
  QString text;
  QTextStream stream(&text);
  SaveElement(element, stream);
  stream.flush();
  return text.toUtf8().toStdString();
}

bool ImportVxfFixtures(const QString& path, std::vector<VxfImportRecord>& records, VxfImportDetail detail,
                       rw::ReadFailure* why) {
  QDomDocument document;
  if (!OpenDocument(path, document, why)) return false;
  const bool full = detail == VxfImportDetail::kFull;
  ForEachFixture(document, [&](const QDomElement& element) {
    std::ostringstream log;
    ElementOutcome outcome = RunConverter(
        element, log, full ? "Error: " : "", [&](VxfFixtureConverter& converter, ElementOutcome& out) {
          out.fixture = converter.Convert();
          if (!out.fixture) {
            out.result = "ERROR";
            return;
          }
          if (!full) return;
          out.fixture->GetOriginalData()->originalData = VxfElementText(element);
          log << KEP::ToUtf8String(out.fixture->GetDumpText());
        });
    VxfImportRecord record;
    record.fixtureClass = std::move(outcome.fixture);
    record.definitionText = log.str();
    record.result = std::move(outcome.result);
    record.reason = std::move(outcome.reason);
    record.converted = outcome.converted;
    records.push_back(std::move(record));
  });
  return true;
}

bool ImportVxfFile(const QString& path, std::vector<VxfImportRecord>& records, rw::ReadFailure* why) {
  return ImportVxfFixtures(path, records, VxfImportDetail::kFull, why);
}

bool ProbeVxfFile(const QString& path, bool& atmospheric, rw::ReadFailure* why) {
  atmospheric = false;
  QDomDocument document;
  if (!OpenDocument(path, document, why)) return false;
  QString category;
  bool throwsLight = false;
  ForEachFixture(document, [&](const QDomElement& fixture) {
    for (QDomNode node = fixture.firstChild(); !node.isNull(); node = node.nextSibling()) {
      if (!node.isElement()) continue;
      const QDomElement element = node.toElement();
      if (element.tagName() == QLatin1String("Category")) {
        // Only a category of exactly one text counts; another shape leaves the last one read.
        if (element.childNodes().count() == 1) category = element.firstChild().nodeValue();
      } else if (element.tagName() == QLatin1String("Aperture")) {
        // An aperture without "ThrowsLight" throws no light.
        const QDomElement light = element.firstChildElement(QStringLiteral("ThrowsLight"));
        throwsLight = !light.isNull() && light.firstChild().nodeValue() == QLatin1String("True");
      }
    }
  });
  atmospheric = category == QLatin1String("Atmospheric Effects") && !throwsLight;
  return true;
}

bool PreviewVxfFile(const QString& path, QString& category, rw::ReadFailure* why) {
  QDomDocument document;
  if (!OpenDocument(path, document, why)) return false;
  bool found = false;
  ForEachFixture(document, [&](const QDomElement& element) {
    if (found) return;
    std::ostringstream log;
    RunConverter(element, log, "", [&](VxfFixtureConverter& converter, ElementOutcome&) {
      category = converter.GetCategory();
      found = true;
    });
  });
  if (!found && why != nullptr) *why = {kInvalidData, "no \"Fixture\" element of the file could be read"};
  return found;
}

bool SurveyVxfFile(const QString& path, VxfSurveyCounts& counts, rw::ReadFailure* why) {
  QDomDocument document;
  if (!OpenDocument(path, document, why)) return false;
  ForEachFixture(document, [&](const QDomElement& element) {
    std::ostringstream log;
    RunConverter(element, log, "", [&](VxfFixtureConverter& converter, ElementOutcome&) {
      converter.CountShutterChannels(path, counts);
    });
  });
  return true;
}

}  // namespace kel
