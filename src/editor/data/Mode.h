// Fe::Mode: one editable DMX mode: its cells, named attribute states and stored channel count.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>

#include "base/util/Array.h"
#include "editor/data/Cell.h"
#include "editor/data/EditorDataItem.h"
#include "fixture/AttrState.h"
#include "kep/string/KEPString.h"

namespace kel {
class FixtureModeDefn;
}

namespace Fe {

class Mode : public FixtureEditorDataItem {
 public:
  // No name, no states, no cells, channel count 0.
  Mode() = default;
  explicit Mode(const KEP::String& name) : mName(name) {}
  // From the fixture model: name, stored channel count, cells numbered from 0, states.
  explicit Mode(const kel::FixtureModeDefn& mode);
  // Deep copy of every field.
  Mode(const Mode& other);
  Mode& operator=(const Mode&) = delete;

  int GetKind() const override { return kModeKind; }

  const KEP::String& GetName() const { return mName; }
  void SetName(const KEP::String& name) { mName = name; }
  std::map<KEP::String, kel::AttrState>& GetAttrStates() { return mAttrStates; }
  const std::map<KEP::String, kel::AttrState>& GetAttrStates() const { return mAttrStates; }

  int GetCellCount() const { return static_cast<int>(mCells.Count()); }
  // The cell at i, or null (reported) when i is not a cell index.
  Cell* GetCell(int i) const;
  // Appends the cell (taken over; null is reported and ignored), then renumbers.
  void AddCell(Cell* cell);
  // Deletes the cell at i (a bad index is reported and ignored), then renumbers.
  void RemoveCell(int i);
  void RenumberCells();

  Attribute* FindAttribute(std::int32_t type) const;
  // Highest Cell::MaxChannel; -1 without cells.
  int MaxChannel() const;
  // The stored channel count when it is not 0, else MaxChannel() + 1.
  int GetChannelCount() const;
  // A DMX channel is used twice in the mode.
  bool HasOverlappingChannels() const;
  // Writes the mode's report lines and tells whether it passed; see Fixture.
  bool CheckIntegrity(const std::set<KEP::String>& wheelNames, std::ostream& out) const;

  KEP::String mName;
  std::map<KEP::String, kel::AttrState> mAttrStates;
  utl::IndirectArray<Cell> mCells{0, 0, 8, true, true};
  int mChannelCount = 0;
};

}  // namespace Fe
