// Helpers of the VXF converter and import tests: the colour map the hand-written fixtures use,
// their paths, and definitions and value lists written out as text to compare whole.
#pragma once

#include <QBuffer>
#include <QDataStream>
#include <QUuid>
#include <cstdio>
#include <sstream>
#include <string>

#include "fixture/FixtureAttributes.h"
#include "formats/vxf/VxfColourMap.h"
#include "kep/string/KEPString.h"

namespace kel::test {

// Loads the filters of the hand-written wheels (red, blue and green) as the colour map; false
// with the reason in error when the map was refused.
inline bool LoadFixtureColourMap(std::string& error) {
  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    const std::pair<const char*, const char*> entries[] = {
        {"{11111111-2222-4333-8444-555555555501}", "#ff0000"},
        {"{11111111-2222-4333-8444-555555555502}", "#0000ff"},
        {"{11111111-2222-4333-8444-555555555503}", "#00ff00"},
    };
    out << static_cast<qint32>(std::size(entries));
    for (const auto& [guid, colour] : entries)
      out << QUuid(QString::fromLatin1(guid)) << QString::fromLatin1(colour);
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return VxfColourMap::Load(buffer, error);
}

#ifdef RW_TEST_DATA_DIR
inline QString FixtureFile(const char* name) {
  return QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/") + QString::fromLatin1(name);
}
#endif

inline std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Each mode as "mode \"name\" channels", each cell as "cell \"name\"[ hidden]:" and its
// attributes as type@channel (type@coarse/fine for two channels) with their names, and each
// attribute state as "state NAME type=level ...".
inline std::string DescribeDefinition(const FixtureAttributes& definition) {
  std::ostringstream out;
  for (std::uint32_t m = 0; m < definition.GetNumberOfModes(); ++m) {
    const FixtureModeDefn& mode = definition.GetMode(m);
    out << "mode \"" << KEP::ToUtf8String(mode.GetName()) << "\" " << mode.GetStoredChannelCount() << "\n";
    for (std::uint32_t c = 0; c < mode.GetCellCount(); ++c) {
      const FixtureCellDefn& cell = mode.GetCell(c);
      out << " cell \"" << KEP::ToUtf8String(cell.GetName()) << "\"" << (cell.IsHidden() ? " hidden" : "")
          << ":";
      const FixtureCellAttributes& set = *cell.GetAttributes();
      for (std::uint32_t a = 0; a < set.GetAttributeCount(); ++a) {
        const FixtureAttribute& attribute = set.GetAttribute(a);
        out << " " << attribute.GetType() << "@";
        if (attribute.GetNumChannels() == 2) {
          out << attribute.GetCourseChan() << "/" << attribute.GetFineChan();
        } else {
          out << attribute.GetLowChannel();
        }
        out << " \"" << KEP::ToUtf8String(attribute.GetName()) << "\"";
      }
      out << "\n";
    }
    for (const auto& [name, state] : mode.GetAttrStates()) {
      out << " state " << KEP::ToUtf8String(name);
      for (const AttrStateValue& value : state.values) out << " " << value.type << "=" << Hex(value.value);
      out << "\n";
    }
  }
  return out.str();
}

// Each range as "low-high \"name\" colour command[ inverted]", separated by "; ".
inline std::string DescribeValues(const AttributeValues& values) {
  std::ostringstream out;
  if (!values) return "null";
  for (std::uint32_t i = 0; i < values->GetCount(); ++i) {
    const AttrValueRange& range = (*values)[i];
    if (i != 0) out << "; ";
    out << range.GetDmxLow() << "-" << range.GetDmxHigh() << " \""
        << KEP::ToUtf8String(range.GetDescription()) << "\" "
        << (range.HasColour() ? Hex(range.GetColour()) : "-") << " " << range.GetCommand()
        << (range.IsInverted() ? " inverted" : "");
  }
  return out.str();
}

// The values of the attribute of the type in the mode's first cell that has it.
inline std::string ValuesOf(const FixtureAttributes& definition, std::uint32_t mode, std::int32_t type) {
  const FixtureModeDefn& engineMode = definition.GetMode(mode);
  for (std::uint32_t c = 0; c < engineMode.GetCellCount(); ++c) {
    const FixtureCellAttributes& set = *engineMode.GetCell(c).GetAttributes();
    if (set.HasAttribute(type)) return DescribeValues(set.GetValuesForType(type));
  }
  return "absent";
}

}  // namespace kel::test
