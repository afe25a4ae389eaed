// Doing and undoing the parts of a composite action, with roll-back when a part fails.
#include "kep/actions/CompositeAction.h"

#include <algorithm>

namespace KEP {

CompositeAction::CompositeAction(const String& name) : Action(name), mParts(32, 0, 0, true, true) {}

// The parts array releases every part when it is destroyed.
CompositeAction::~CompositeAction() = default;

HRESULT CompositeAction::Do(VARIANT_BOOL* modified) {
  const HRESULT hr = DoParts();
  if (FAILED(hr)) return hr;
  if (modified != nullptr) *modified = -1;
  return S_OK;
}

bool CompositeAction::DoStep() { return SUCCEEDED(DoParts()); }

HRESULT CompositeAction::DoParts() {
  const std::uint32_t count = mParts.Count();
  mDone.assign(count, false);
  VARIANT_BOOL shared = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    IAction* part = mParts[i];
    if (part == nullptr) continue;
    const HRESULT hr = part->Do(&shared);
    if (FAILED(hr)) {
      UndoStep();
      mDone.assign(count, false);
      return hr;
    }
    mDone[i] = hr != S_FALSE;
  }
  return S_OK;
}

void CompositeAction::UndoStep() {
  VARIANT_BOOL shared = 0;
  const std::uint32_t count =
      std::min<std::uint32_t>(mParts.Count(), static_cast<std::uint32_t>(mDone.size()));
  for (std::uint32_t i = count; i > 0; --i) {
    if (!mDone[i - 1]) continue;
    IAction* part = mParts[i - 1];
    if (part != nullptr) part->Undo(&shared);
  }
}

}  // namespace KEP
