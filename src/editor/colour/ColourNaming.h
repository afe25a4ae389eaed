// Colour naming: the program-wide map from colour name to colour, built once from the colour-name
// table, and the lookup that names a colour after the exact or the nearest table colour
// (nearness in the YUV space of ITU-R BT.601).
#pragma once

#include <QColor>
#include <QString>
#include <map>

struct NamedColour {
  QColor colour;
  double y = 0;
  double u = 0;
  double v = 0;
};

// Ordered by QString's <, which compares UTF-16 code units (case-sensitive).
using ColourNameMap = std::map<QString, NamedColour>;

// The map of the whole colour-name table, built on the first call (safe against concurrent first
// calls) and the same on every call.
const ColourNameMap& GetColourNameMap();
// A new map from the table; a later row of an existing name would replace the earlier one.
ColourNameMap BuildColourNameMap();
// The colour's BT.601 components from its red, green and blue fractions.
void WeighColourChannels(const QColor& colour, double& y, double& u, double& v);
// The name of the colour: the entry equal to it (QColor equality, walked in name order), else the
// entry at the least squared YUV distance (the first of equally near ones). found is false and the
// name "Not Known" only for an empty map.
void NearestColourName(const ColourNameMap& map, const QColor& colour, bool& found, QString& name);
