// The VXF colour filter map, its file and the builder over colour-filter files.
#include "formats/vxf/VxfColourMap.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>

#include "base/sys/AtomicFile.h"
#include "base/sys/Folders.h"

namespace kel {

namespace {

// The file's stream form: big-endian, Qt 5.15 data-stream version (the writer's defaults).
void SetStreamForm(QDataStream& stream) {
  stream.setVersion(QDataStream::Qt_5_15);
  stream.setByteOrder(QDataStream::BigEndian);
}

// The fewest bytes an entry takes: 16 for the GUID and 4 for the length of an empty or null text.
constexpr qint64 kSmallestEntry = 16 + 4;

}  // namespace

// One process-wide map behind every static member: Load replaces it, ProcessFile adds to it and
// Clear empties it.
std::map<QUuid, QString>& VxfColourMap::Table() {
  static std::map<QUuid, QString> table;
  return table;
}

const std::map<QUuid, QString>& VxfColourMap::Entries() { return Table(); }

void VxfColourMap::Clear() { Table().clear(); }

// Same as the two-argument form, with the error text dropped.
bool VxfColourMap::Load(const QString& path) {
  std::string ignored;
  return Load(path, ignored);
}

// The table is cleared before the file is opened, so a path that cannot be opened still leaves the
// map empty.
bool VxfColourMap::Load(const QString& path, std::string& error) {
  Table().clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot open the colour map: " + file.errorString().toStdString();
    return false;
  }
  return Load(file, error);
}

bool VxfColourMap::Load(QIODevice& device, std::string& error) {
  Table().clear();
  // Measured before any read as the bytes left from the current position, and used to bound the
  // entry count. Example: 104 bytes remaining allow at most (104 - 4) / 20 = 5 entries.
  const qint64 remaining = device.size() - device.pos();
  QDataStream in(&device);
  SetStreamForm(in);
  qint32 count = 0;
  in >> count;
  if (in.status() != QDataStream::Ok) {
    error = "the colour map is too short to hold its entry count";
    return false;
  }
  if (count < 0) {
    error = "the colour map's entry count " + std::to_string(count) + " is negative";
    return false;
  }
  // Checked before reading, so that a corrupt count can neither loop for long nor allocate.
  if (count > (remaining - 4) / kSmallestEntry) {
    error = "the colour map's entry count " + std::to_string(count) + " is more than its " +
            std::to_string(remaining) + " bytes can hold";
    return false;
  }
  // Entries go into a local map that replaces the table only after every entry has been read, so a
  // failure part way leaves the table empty rather than partly filled.
  std::map<QUuid, QString> read;
  for (qint32 i = 0; i < count; ++i) {
    QUuid filter;
    QString colour;
    in >> filter >> colour;
    if (in.status() != QDataStream::Ok) {
      error = "entry " + std::to_string(i + 1) + " of the colour map is cut short or malformed";
      return false;
    }
    read[filter] = colour;  // a later entry of the same GUID replaces the earlier one
  }
  Table() = std::move(read);
  return true;
}

// Writes the count, then each entry in the map's GUID order, in the stream form Load expects, so
// loading this output rebuilds the same table.
QByteArray VxfColourMap::Serialise() {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  SetStreamForm(out);
  out << static_cast<qint32>(Table().size());
  for (const auto& [filter, colour] : Table()) out << filter << colour;
  return bytes;
}

bool VxfColourMap::Save(const QString& path, std::string& error) {
  const QByteArray bytes = Serialise();
  // QFile::encodeName gives the path in the file system's local encoding for the byte-string
  // writer.
  return sys::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                  std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                  error);
}

// True whenever the GUID is stored, with colour set to whatever QColor makes of the stored text;
// colour is untouched on false.
bool VxfColourMap::Lookup(const QUuid& filter, QColor& colour) {
  const auto found = Table().find(filter);
  if (found == Table().end()) return false;
  colour = QColor(found->second);
  return true;
}

// Reads only the folder's *.vxf regular files, not its subfolders, and merges each into the table
// without clearing it; failures are only counted and logged.
void VxfColourMap::ProcessDir(const QDir& dir) {
  const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.vxf")}, QDir::Files);
  qDebug("%d .vxf files in dir, processing...", static_cast<int>(files.size()));
  int errors = 0;
  for (const QFileInfo& info : files) {
    qDebug().noquote().nospace() << "Opening file loc: " << info.absoluteFilePath();
    QFile file(info.absoluteFilePath());
    if (ProcessFile(file)) {
      qDebug().noquote().nospace() << "Success processing file: " << info.fileName();
    } else {
      qDebug().noquote().nospace() << "Error processing file: " << info.fileName();
      ++errors;
    }
  }
  qDebug("Processed %d files total, %d errors in processing", static_cast<int>(files.size()), errors);
}

bool VxfColourMap::ProcessFile(QFile& file) {
  if (!file.exists()) {
    qDebug("Error, file does not exist");
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug("Error, could not open file read only");
    return false;
  }
  QDomDocument document(QStringLiteral("FilterColour"));
  const bool parsed = document.setContent(&file);
  file.close();
  if (!parsed) return false;

  // Only the root's first child element is read: a root with no child element counts as success
  // with nothing added, while a first child other than "Filter" fails the file.
  const QDomElement filter = document.documentElement().firstChildElement();
  if (filter.isNull()) return true;
  if (filter.tagName() != QLatin1String("Filter")) return false;
  // "Brand" must be present, though its value is not used.
  if (!filter.hasAttribute(QStringLiteral("Identifier")) || !filter.hasAttribute(QStringLiteral("Brand"))) {
    return false;
  }
  // A filter whose identifier is no GUID would land on the nil GUID: the file fails instead.
  const QUuid id = QUuid::fromString(filter.attribute(QStringLiteral("Identifier")));
  if (id.isNull()) return false;
  const QDomElement colour = filter.firstChildElement(QStringLiteral("Color"));
  if (colour.isNull()) return false;
  // The colour text gets a leading "#", so "FF8000" is stored as "#FF8000"; a later file with the
  // same GUID replaces this entry.
  Table()[id] = QLatin1Char('#') + colour.text();
  return true;
}

}  // namespace kel
