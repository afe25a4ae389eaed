// Default node actions.
#include "editor/actions/IActions.h"

// Each node kind's action set overrides only the operations it supports; any operation it leaves
// alone runs one of these bodies and does nothing.
IActions::~IActions() = default;

void IActions::Delete() {}

void IActions::Copy() {}

void IActions::Paste(FixtureEditorWidget*) {}

void IActions::Duplicate(FixtureEditorWidget*) {}

void IActions::ExtraEntry(FixtureEditorWidget*) {}

void IActions::TakeCopy(Fe::FixtureEditorDataItem*&) {}

bool IActions::HasCopy() { return false; }

std::vector<bool> IActions::EnabledEntries() {
  // The menu texts come from each derived constructor, so the length follows that menu. A
  // privileged user's fixture menu has five texts and gets five true entries.
  return std::vector<bool>(static_cast<std::size_t>(mMenuList.size()), true);
}

void IActions::RunMenuEntry(int index, FixtureEditorWidget* pane) {
  // Indexes are positions in the standard menu, so a one-entry menu would send index 0 to Delete;
  // the one-entry action sets override this.
  switch (index) {
    case kDelete:
      Delete();
      break;
    case kDuplicate:
      Duplicate(pane);
      break;
    case kCopy:
      Copy();
      break;
    case kPaste:
      Paste(pane);
      break;
    case kExtra:
      ExtraEntry(pane);
      break;
    default:
      break;
  }
}
