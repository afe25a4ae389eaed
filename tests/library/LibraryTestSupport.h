// Small fixture classes for the library tests, and the real fixtures kept with the tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

namespace rwtest {

// The whole content of a file; empty when it cannot be read.
inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A class with one mode per channel count; each mode has one cell with a dimmer on channel 0
// (and, when it has two channels or more, a colour on channel 1).
inline rw::ComPtr<kel::FixtureClass> MakeClass(const char* name, const char* manufacturer,
                                               const std::vector<int>& modeChannels,
                                               sys::ClassId guid = sys::ClassId::CreateUnique(),
                                               std::uint32_t flags = 0) {
  kel::FixtureAttributes definition;
  int n = 0;
  for (int channels : modeChannels) {
    auto* mode = new kel::FixtureModeDefn(KEP::String(("Mode " + std::to_string(++n)).c_str()), channels);
    auto* cell = new kel::FixtureCellAttributes();
    cell->AddAttribute(1, 0, KEP::String("Dimmer"));
    if (channels >= 2) cell->AddAttribute(2, 1, KEP::String("Colour"));
    mode->NewCell(cell);
    definition.AddMode(mode);
  }
  return rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(guid, {}, flags, "", KEP::String(std::string(name)),
                                                             KEP::String(std::string(manufacturer)), definition));
}

// The JSON files of the real fixtures kept with the tests, sorted by path.
inline std::vector<std::string> RealFixtureFiles() {
  std::vector<std::string> files;
  const std::filesystem::path root = std::filesystem::path(RW_SHARED_DATA_DIR) / "fixtures";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace rwtest
