// Builds the VXF colour filter map from a folder of VXF colour-filter files:
//   rw_vxfcolourmap <folder of .vxf filter files> <output map file, e.g. LTColourMap.bin>
// Each file's outcome goes to Qt's debug output; the map is written through a temporary file.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <string>

#include "formats/vxf/VxfColourMap.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: rw_vxfcolourmap <filter folder> <output map file>\n");
    return 2;
  }
  const QDir folder(arguments[1]);
  if (!folder.exists()) {
    std::fprintf(stderr, "no such folder: %s\n", qPrintable(arguments[1]));
    return 1;
  }
  kel::VxfColourMap::ProcessDir(folder);
  std::string error;
  if (!kel::VxfColourMap::Save(arguments[2], error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(arguments[2]), error.c_str());
    return 1;
  }
  std::printf("%zu filters written to %s\n", kel::VxfColourMap::Entries().size(), qPrintable(arguments[2]));
  return 0;
}
