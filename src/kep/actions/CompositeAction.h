// KEP::CompositeAction: several actions done and undone as one undo step.
#pragma once

#include <vector>

#include "base/util/COMArray.h"
#include "kep/actions/Action.h"

namespace KEP {

// Does its parts first to last and undoes them last to first. The builder fills the parts
// through Parts().Add; the composite holds one reference per part.
//
// A part that answers S_FALSE made no change: it is not undone later. A part that fails stops
// the composite: the parts already done are undone, last to first, and the composite answers the
// part's failure, so that the executor does not record a half-made change.
class CompositeAction : public Action {
 public:
  explicit CompositeAction(const String& name);

  // S_OK (modified flag -1) when no part failed, also for a composite without parts; else the
  // failure of the first part that failed, after the parts before it were undone.
  HRESULT Do(VARIANT_BOOL* modified) override;

  utl::InterfaceArray<IAction>& Parts() { return mParts; }

 protected:
  ~CompositeAction() override;

  bool DoStep() override;
  // Undoes, last to first, the parts whose last Do made a change.
  void UndoStep() override;

 private:
  HRESULT DoParts();

  utl::InterfaceArray<IAction> mParts;
  // For each part, whether its last Do made a change (answered a success other than S_FALSE).
  std::vector<bool> mDone;
};

}  // namespace KEP
