// The program-wide table that turns the filter GUIDs of VXF colour wheels into colours, its file
// "LTColourMap.bin", and the builder that scans a folder of VXF colour-filter files.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QUuid>
#include <map>
#include <string>

namespace kel {

// Static members only. The table has no lock: it is filled on the GUI thread while the main
// window is built, before any import runs, and only read afterwards.
class VxfColourMap {
 public:
  VxfColourMap() = delete;

  // Empties the table, then reads the map file. False, with the reason in error and the table
  // empty, when the file cannot be opened or is corrupt (a negative count, more entries than the
  // file can hold, an entry cut short or malformed); nothing of a corrupt file is kept.
  static bool Load(const QString& path, std::string& error);
  static bool Load(const QString& path);
  // As Load, from a device opened for reading.
  static bool Load(QIODevice& device, std::string& error);
  // Writes the table through a temporary file renamed over the path, so an old map survives a
  // failed save. False with the reason in error on failure.
  static bool Save(const QString& path, std::string& error);
  // The table in the file's form (a QDataStream of Qt 5.15: count, then GUID and text per entry).
  static QByteArray Serialise();

  // True and the colour of the GUID's entry; false, with the colour untouched, when it has none.
  static bool Lookup(const QUuid& filter, QColor& colour);

  // Adds the filters of every ".vxf" file of the folder, logging each file to Qt's debug output.
  static void ProcessDir(const QDir& dir);
  // Adds the filter of one colour-filter file; true when a colour was taken from it (or the file
  // holds no element at all).
  static bool ProcessFile(QFile& file);

  // The table, in GUID order.
  static const std::map<QUuid, QString>& Entries();
  static void Clear();

 private:
  static std::map<QUuid, QString>& Table();
};

}  // namespace kel
