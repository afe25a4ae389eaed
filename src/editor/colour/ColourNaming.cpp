// Colour naming over the colour-name table.
#include "editor/colour/ColourNaming.h"

#include <limits>

#include "editor/colour/ColourNameTable.h"

const ColourNameMap& GetColourNameMap() {
  // A function-local static: its first construction is thread-safe.
  static const ColourNameMap map = BuildColourNameMap();
  return map;
}

ColourNameMap BuildColourNameMap() {
  ColourNameMap map;
  for (std::int32_t i = 0; i < ColourNameTableCount; ++i) {
    NamedColour named;
    // Each table code is parsed by QColor from its "#RRGGBB" text, and its YUV components are
    // computed once here rather than on every lookup.
    named.colour = QColor(QString::fromLatin1(ColourNameTable[i].first.c_str()));
    WeighColourChannels(named.colour, named.y, named.u, named.v);
    map[QString::fromLatin1(ColourNameTable[i].second.c_str())] = named;
  }
  return map;
}

void WeighColourChannels(const QColor& colour, double& y, double& u, double& v) {
  const double r = colour.redF();
  const double g = colour.greenF();
  const double b = colour.blueF();
  // These are the BT.601 weights. For white (1, 1, 1), y is 1.0, u is 0.00001 and v is 0, so grey
  // levels lie near u = v = 0.
  y = 0.299 * r + 0.587 * g + 0.114 * b;
  u = -0.14713 * r - 0.28886 * g + 0.436 * b;
  v = 0.615 * r - 0.51499 * g - 0.10001 * b;
}

void NearestColourName(const ColourNameMap& map, const QColor& colour, bool& found, QString& name) {
  if (map.empty()) {
    found = false;
    name = QStringLiteral("Not Known");
    return;
  }
  // An exact QColor match is checked first, so it wins even over a nearer YUV distance. The first
  // equal entry in name order is returned.
  for (const auto& [entryName, entry] : map) {
    if (entry.colour == colour) {
      found = true;
      name = entryName;
      return;
    }
  }
  double y = 0;
  double u = 0;
  double v = 0;
  WeighColourChannels(colour, y, u, v);
  // Starting at infinity makes the first entry always the best so far. Because the map is not
  // empty here, bestName is set before it is dereferenced.
  double best = std::numeric_limits<double>::infinity();
  const QString* bestName = nullptr;
  for (const auto& [entryName, entry] : map) {
    const double d =
        (y - entry.y) * (y - entry.y) + (u - entry.u) * (u - entry.u) + (v - entry.v) * (v - entry.v);
    // The strict < keeps the earliest of entries at equal distance.
    if (d < best) {
      best = d;
      bestName = &entryName;
    }
  }
  found = true;
  name = *bestName;
}
