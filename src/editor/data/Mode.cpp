// Cell ownership and channel extents of an editable mode.
#include "editor/data/Mode.h"

#include <algorithm>

#include "platform/Assert.h"

namespace Fe {

Mode::Mode(const Mode& other)
    : FixtureEditorDataItem(other),
      mName(other.mName),
      mAttrStates(other.mAttrStates),
      mChannelCount(other.mChannelCount) {
  // Each cell is copied into a new Cell, so the copy owns its own cells and edits never reach the
  // source; each cell keeps its index.
  for (int i = 0; i < other.GetCellCount(); ++i)
    mCells.Add(new Cell(*other.mCells[static_cast<std::uint32_t>(i)]));
}

Cell* Mode::GetCell(int i) const {
  if (!RW_ASSERT(i >= 0 && i < GetCellCount())) return nullptr;
  return mCells[static_cast<std::uint32_t>(i)];
}

void Mode::AddCell(Cell* cell) {
  if (!RW_ASSERT(cell != nullptr)) return;
  mCells.Add(cell);
  // Renumbering sets each mIndex to its position, so an appended cell gets count minus 1 whatever
  // index it had.
  RenumberCells();
}

void Mode::RemoveCell(int i) {
  if (!RW_ASSERT(i >= 0 && i < GetCellCount())) return;
  mCells.RemoveRange(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i) + 1, true);
  // Later cells move down one place, and renumbering keeps mIndex equal to position, which
  // GetLabel shows.
  RenumberCells();
}

void Mode::RenumberCells() {
  for (int i = 0; i < GetCellCount(); ++i) mCells[static_cast<std::uint32_t>(i)]->mIndex = i;
}

Attribute* Mode::FindAttribute(std::int32_t type) const {
  // Cells are searched in order, and the first cell holding the type wins.
  for (int i = 0; i < GetCellCount(); ++i) {
    if (Attribute* found = mCells[static_cast<std::uint32_t>(i)]->FindAttribute(type)) return found;
  }
  return nullptr;
}

int Mode::MaxChannel() const {
  int highest = -1;
  for (int i = 0; i < GetCellCount(); ++i)
    highest = std::max(highest, mCells[static_cast<std::uint32_t>(i)]->MaxChannel());
  return highest;
}

// A stored 0 means derive it: a highest channel of 11 gives 12, and a mode without cells gives -1
// + 1 = 0.
int Mode::GetChannelCount() const { return mChannelCount != 0 ? mChannelCount : MaxChannel() + 1; }

}  // namespace Fe
