// Fe::Cell: one editable cell of a mode with its attributes in order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <vector>

#include "editor/data/Attribute.h"
#include "editor/data/EditorDataItem.h"
#include "kep/string/KEPString.h"

namespace kel {
class FixtureCellDefn;
}

namespace Fe {

// Some attribute has ch as its coarse or fine channel.
bool UsesChannel(const std::vector<Attribute>& attributes, int ch);
// Highest Attribute::MaxChannel; -1 when empty.
int MaxChannel(const std::vector<Attribute>& attributes);

class Cell : public FixtureEditorDataItem {
 public:
  Cell() = default;
  explicit Cell(const KEP::String& name) : mName(name) {}
  // From the fixture model, at a 0-based position in its mode.
  Cell(const kel::FixtureCellDefn& cell, int index);
  Cell(const Cell& other) = default;
  Cell& operator=(const Cell& other) = default;

  int GetKind() const override { return kCellKind; }

  const KEP::String& GetName() const { return mName; }
  void SetName(const KEP::String& name) { mName = name; }
  int GetIndex() const { return mIndex; }
  void SetIndex(int index) { mIndex = index; }
  std::vector<Attribute>& GetAttributes() { return mAttributes; }
  const std::vector<Attribute>& GetAttributes() const { return mAttributes; }

  // "Cell " + (index + 1) + ": " + name.
  KEP::String GetLabel() const;
  // The first attribute of the type, or null.
  Attribute* FindAttribute(std::int32_t type);
  const Attribute* FindAttribute(std::int32_t type) const;
  // Some attribute has ch as its coarse or fine channel.
  bool UsesChannel(int ch) const;
  // Lowest Attribute::MinChannel (an attribute without channels counts as -1); -1 when empty.
  int MinChannel() const;
  // Highest Attribute::MaxChannel; -1 when empty.
  int MaxChannel() const;
  bool HasUndefinedChannel() const;
  bool HasUndefinedWheel(const std::set<KEP::String>& wheelNames) const;

  // Writes the cell's report lines ("\r\n" ends) and tells whether it passed; see Fixture.
  bool CheckIntegrity(int channelCount, const std::set<KEP::String>& wheelNames, std::ostream& out) const;

  KEP::String mName;
  std::vector<Attribute> mAttributes;
  int mIndex = 0;
};

}  // namespace Fe
