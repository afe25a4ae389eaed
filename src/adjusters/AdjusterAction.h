// The undoable actions of adjusters: AdjusterAction moves one adjuster between an old and a new
// value, AdjusterSiteAction moves a whole site between two saved states.
#pragma once

#include "adjusters/Adjuster.h"
#include "adjusters/AdjusterSite.h"
#include "kep/actions/Action.h"
#include "platform/ComPtr.h"

namespace ADJ {
class IntBase;
class Double;
class StringAdjuster;
class Discrete;
}  // namespace ADJ

// Stores `mNew` when done and `mOld` when undone, on the adjuster that the site has for the id
// at that time (or on the adjuster itself when it had no site). A target that cannot be found or
// is not an A is left alone. The action holds a counted reference to the site (and to the
// adjuster), so undoing after every other holder let go is safe.
//
// Instances: (ADJ::IntBase, int), (ADJ::Double, double), (ADJ::StringAdjuster, KEP::String),
// (ADJ::Discrete, unsigned index).
template <class A, class V>
class AdjusterAction final : public KEP::Action {
 public:
  // A new action with a reference count of 0, named by the owner site's ActionText (empty
  // without a site).
  static AdjusterAction* Make(A& adjuster, const V& oldValue, const V& newValue);

  const V& OldValue() const { return mOld; }
  const V& NewValue() const { return mNew; }

 protected:
  ~AdjusterAction() override = default;
  bool DoStep() override;
  void UndoStep() override;

 private:
  AdjusterAction(const KEP::String& name, A& adjuster, const V& oldValue, const V& newValue);
  void Apply(const V& value);

  V mOld;
  V mNew;
  AdjusterSite* mSite;
  KEPId mId;
  A* mAdjuster;
  rw::ComPtr<IAdjusterSite> mSiteRef;
  rw::ComPtr<IAdjuster> mAdjusterRef;
};

// Restores the site to the state after when done and to the state before when undone.
class AdjusterSiteAction final : public KEP::Action {
 public:
  // A new action with a reference count of 0, holding a reference to each argument.
  static AdjusterSiteAction* Make(const KEP::String& name, IAdjusterSite* site, IAdjusterSiteState* before,
                                  IAdjusterSiteState* after);

 protected:
  ~AdjusterSiteAction() override = default;
  bool DoStep() override;
  void UndoStep() override;

 private:
  AdjusterSiteAction(const KEP::String& name, IAdjusterSite* site, IAdjusterSiteState* before,
                     IAdjusterSiteState* after);

  rw::ComPtr<IAdjusterSiteState> mBefore;
  rw::ComPtr<IAdjusterSiteState> mAfter;
  rw::ComPtr<IAdjusterSite> mSite;
};
