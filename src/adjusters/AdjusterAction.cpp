// The undoable actions of adjusters.
#include "adjusters/AdjusterAction.h"

#include "adjusters/DiscreteAdjuster.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"

namespace {

// How each adjuster type takes a value from an action.
void StoreValue(ADJ::IntBase& target, int value) { target.SetValue(static_cast<std::int32_t>(value), true); }
void StoreValue(ADJ::Double& target, double value) { target.SetValueConstrained(value, false); }
void StoreValue(ADJ::StringAdjuster& target, const KEP::String& value) { target.SetString(value); }
// The unsigned index is narrowed to a signed 32-bit index before StoreIndex; index 3 stores 3.
void StoreValue(ADJ::Discrete& target, unsigned value) {
  target.StoreIndex(static_cast<std::int32_t>(value));
}

// The undo step's name comes from the owner site. With the base AdjusterSite::ActionText, an
// adjuster named Gain gives "Modify param Gain"; an adjuster without an owner gives an empty name.
KEP::String NameFor(Adjuster& adjuster) {
  AdjusterSite* site = adjuster.Owner();
  return site != nullptr ? site->ActionText(&adjuster) : KEP::String();
}

}  // namespace

template <class A, class V>
AdjusterAction<A, V>* AdjusterAction<A, V>::Make(A& adjuster, const V& oldValue, const V& newValue) {
  return new AdjusterAction(NameFor(adjuster), adjuster, oldValue, newValue);
}

// The site and the adjuster are each kept twice. The raw pointers serve the lookups in Apply, and
// the counted references keep both objects alive for the action's lifetime. The site is the owner
// at construction; a later change of owner is not followed.
template <class A, class V>
AdjusterAction<A, V>::AdjusterAction(const KEP::String& name, A& adjuster, const V& oldValue,
                                     const V& newValue)
    : KEP::Action(name),
      mOld(oldValue),
      mNew(newValue),
      mSite(adjuster.Owner()),
      mId(adjuster.GetId()),
      mAdjuster(&adjuster),
      mSiteRef(adjuster.Owner()),
      mAdjusterRef(&adjuster) {}

template <class A, class V>
void AdjusterAction<A, V>::Apply(const V& value) {
  // The target is looked up by id on every do and undo, so an adjuster that the site has since
  // replaced under the same id receives the value. FindAdjuster searches only the site's own
  // adjusters, not its child sites.
  Adjuster* found = mSite != nullptr ? mSite->FindAdjuster(mId) : mAdjuster;
  if (auto* target = dynamic_cast<A*>(found)) StoreValue(*target, value);
}

template <class A, class V>
bool AdjusterAction<A, V>::DoStep() {
  // Reports success even when Apply found no target.
  Apply(mNew);
  return true;
}

template <class A, class V>
void AdjusterAction<A, V>::UndoStep() {
  Apply(mOld);
}

template class AdjusterAction<ADJ::IntBase, int>;
template class AdjusterAction<ADJ::Double, double>;
template class AdjusterAction<ADJ::StringAdjuster, KEP::String>;
template class AdjusterAction<ADJ::Discrete, unsigned>;

AdjusterSiteAction* AdjusterSiteAction::Make(const KEP::String& name, IAdjusterSite* site,
                                             IAdjusterSiteState* before, IAdjusterSiteState* after) {
  return new AdjusterSiteAction(name, site, before, after);
}

AdjusterSiteAction::AdjusterSiteAction(const KEP::String& name, IAdjusterSite* site,
                                       IAdjusterSiteState* before, IAdjusterSiteState* after)
    : KEP::Action(name), mBefore(before), mAfter(after), mSite(site) {}

bool AdjusterSiteAction::DoStep() {
  if (mSite) mSite->RestoreState(mAfter.get());
  return true;
}

void AdjusterSiteAction::UndoStep() {
  if (mSite) mSite->RestoreState(mBefore.get());
}
