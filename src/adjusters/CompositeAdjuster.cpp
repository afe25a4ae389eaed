// The composite adjuster.
#include "adjusters/CompositeAdjuster.h"

#include "kep/actions/CompositeAction.h"
#include "platform/Assert.h"

// The composite has no name until AddChild gives it the first child's name.
CompositeAdjuster::CompositeAdjuster(std::int32_t lifetime, KEPId id)
    : Adjuster(lifetime, kKindNone, id, 0), mChildren(32) {}

void CompositeAdjuster::AddChild(IAdjuster* child) {
  // A null child is reported and not added.
  if (!RW_ASSERT(child != nullptr)) return;
  mChildren.Add(child);
  // Only the first child names the composite. Later children leave mName as it is, so the
  // composite's actions carry the first child's name.
  if (mChildren.Count() != 1) return;
  KEP::IOVAString* name = nullptr;
  child->GetName(&name);
  mName.Attach(name);
}

IAdjuster* CompositeAdjuster::First() const {
  // An empty composite is reported here. Callers then fall back to 0, E_FAIL or the empty text.
  if (!RW_ASSERT_MSG(mChildren.Count() > 0, "i < GetCount()")) return nullptr;
  return mChildren[0];
}

HRESULT CompositeAdjuster::SetValueText(KEP::IOVAString* text) {
  // The children's results are not collected, so this reports S_OK even when a child rejects the
  // text.
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) mChildren[i]->SetValueText(text);
  return S_OK;
}

HRESULT CompositeAdjuster::GetValueText(KEP::IOVAString** text) {
  if (text == nullptr) return E_POINTER;
  IAdjuster* first = First();
  if (first == nullptr) return GiveText(KEP::String(), text);
  const KEP::String common = ValueTextOf(*first);
  for (std::uint32_t i = 1; i < mChildren.Count(); ++i) {
    // Any child whose text differs from the first makes the whole result empty. Children showing
    // "10 V", "10 V" and "12 V" give the empty text, so a mixed selection shows no value.
    if (!(ValueTextOf(*mChildren[i]) == common)) return GiveText(KEP::String(), text);
  }
  return GiveText(common, text);
}

void CompositeAdjuster::SetValue(double value) {
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) mChildren[i]->SetValue(value);
}

// Reads come from the first child only. Other children may hold different values after a failed
// write.
double CompositeAdjuster::CurrentValue() {
  IAdjuster* first = First();
  return first != nullptr ? first->GetValue() : 0.0;
}

double CompositeAdjuster::CalcPosition() {
  IAdjuster* first = First();
  return first != nullptr ? first->CalcPosition() : 0.0;
}

int CompositeAdjuster::GetTickCount() {
  IAdjuster* first = First();
  return first != nullptr ? first->GetTickCount() : 0;
}

double CompositeAdjuster::GetTickPosition(int tick) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetTickPosition(tick) : 0.0;
}

HRESULT CompositeAdjuster::GetCursorItemValue(std::uint32_t* value) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetCursorItemValue(value) : E_FAIL;
}

HRESULT CompositeAdjuster::SelectByItemValue(std::uint32_t value) {
  // As with the other writes, each child picks its own item for the value, and their results are
  // not checked.
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) mChildren[i]->SelectByItemValue(value);
  return S_OK;
}

HRESULT CompositeAdjuster::GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetFirstItem(value, name) : E_FAIL;
}

HRESULT CompositeAdjuster::GetNextItem(std::uint32_t* value, KEP::IOVAString** name) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetNextItem(value, name) : E_FAIL;
}

HRESULT CompositeAdjuster::GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetItem(index, value, name) : E_FAIL;
}

HRESULT CompositeAdjuster::SelectIndex(std::uint32_t index) {
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) mChildren[i]->SelectIndex(index);
  return S_OK;
}

HRESULT CompositeAdjuster::GetSelectedIndex(std::uint32_t* index) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetSelectedIndex(index) : E_FAIL;
}

HRESULT CompositeAdjuster::GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) {
  IAdjuster* first = First();
  return first != nullptr ? first->GetSelectedItem(value, name) : E_FAIL;
}

KEP::String CompositeAdjuster::GetUnitText() {
  // The unit is not part of IAdjuster: only children built on Adjuster can tell it.
  auto* first = dynamic_cast<Adjuster*>(First());
  // A first child that is not an Adjuster gives the empty unit text.
  return first != nullptr ? first->GetUnitText() : KEP::String();
}

KEP::String CompositeAdjuster::FormatValue() {
  IAdjuster* first = First();
  // Unlike GetValueText, this shows the first child's text even when other children differ.
  return first != nullptr ? ValueTextOf(*first) : KEP::String();
}

void CompositeAdjuster::MoveToPosition(double position, bool) {
  // The notify argument is not passed on; each child is moved with a notify value of 0.
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) mChildren[i]->SetPosition(position, 0);
}

template <class Maker>
KEP::IAction* CompositeAdjuster::MakeComposite(Maker make) {
  // The composite action is created even when no child gives a part, so callers get an empty
  // composite rather than null.
  auto* composite = new KEP::CompositeAction(mName);
  for (std::uint32_t i = 0; i < mChildren.Count(); ++i) {
    KEP::IAction* part = make(mChildren[i]);
    // A child that cannot make this kind of action returns null and is left out. For example, a
    // discrete child asked for a value action adds nothing.
    if (part != nullptr) composite->Parts().Add(part);
  }
  return composite;
}

KEP::IAction* CompositeAdjuster::MakeTextAction(KEP::IOVAString* text) {
  // Each child builds its own action from the same text pointer, so every child interprets the
  // text against its own list or range.
  return MakeComposite([text](IAdjuster* child) { return child->MakeTextAction(text); });
}

KEP::IAction* CompositeAdjuster::MakeValueAction(double value) {
  return MakeComposite([value](IAdjuster* child) { return child->MakeValueAction(value); });
}

KEP::IAction* CompositeAdjuster::MakePositionAction(double position) {
  return MakeComposite([position](IAdjuster* child) { return child->MakePositionAction(position); });
}

KEP::IAction* CompositeAdjuster::MakeIncrementAction() {
  return MakeComposite([](IAdjuster* child) { return child->MakeIncrementAction(); });
}

KEP::IAction* CompositeAdjuster::MakeDecrementAction() {
  return MakeComposite([](IAdjuster* child) { return child->MakeDecrementAction(); });
}
