// The discrete adjusters.
#include "adjusters/DiscreteAdjuster.h"

#include <cmath>

#include "adjusters/AdjusterAction.h"

namespace ADJ {

// The selection starts at index 0 and the item cursor at 0, but the has-value flag stays false
// until the first store.
Discrete::Discrete(std::int32_t lifetime, DiscreteData* list) : Adjuster(lifetime, kKindText), mData(list) {}

Discrete::Discrete(std::int32_t lifetime, DiscreteData* list, KEPId id, std::uint32_t eventCode)
    : Adjuster(lifetime, kKindText, id, eventCode), mData(list) {}

void Discrete::StoreIndex(std::int32_t index) {
  const std::int32_t count = ListCount();
  // With 3 items, 5 becomes 2. With an empty list count - 1 is -1, so any index becomes -1 and no
  // selection callback runs.
  if (index >= count) index = count - 1;
  if (index < -1) index = -1;
  mIndex = index;
  mHasValue = true;
  // Listeners are notified before OnSelectionChanged, and they are notified even when the store
  // cleared the selection.
  NotifyChanged(false);
  if (index != -1) OnSelectionChanged(index, mData->ValueAt(index));
}

void Discrete::ClampSelection() {
  const std::int32_t count = ListCount();
  // Only the upper end is clamped, so -1 stays as it is. Nothing is notified and the has-value
  // flag is not touched.
  if (mIndex >= count) mIndex = count - 1;
}

void Discrete::OnSelectionChanged(std::int32_t, std::int32_t) {}

HRESULT Discrete::GiveItem(std::int32_t index, std::uint32_t* value, KEP::IOVAString** name) const {
  std::int32_t itemValue = 0;
  KEP::String itemName;
  // An index outside the list is reported by ItemAt and yields value 0 and the empty name.
  mData->ItemAt(index, itemValue, itemName);
  // Negative item values wrap when cast, e.g. -1 is handed out as 0xFFFFFFFF.
  if (value != nullptr) *value = static_cast<std::uint32_t>(itemValue);
  if (name != nullptr) *name = itemName.GetInterface();
  return S_OK;
}

HRESULT Discrete::SetValueText(KEP::IOVAString* text) {
  // Without a list, every name counts as unknown.
  const std::int32_t index = mData ? mData->IndexOfName(KEP::String(text)) : -1;
  if (index == -1) return S_FALSE;
  StoreIndex(index);
  return S_OK;
}

// With no selection (index -1) a non-empty list gives the empty text from NameAt rather than null.
HRESULT Discrete::GetValueText(KEP::IOVAString** text) {
  if (text == nullptr) return E_POINTER;
  *text = ListCount() == 0 ? nullptr : mData->NameAt(mIndex).GetInterface();
  return S_OK;
}

HRESULT Discrete::GetCursorItemValue(std::uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  // A cursor past the end leaves the value untouched and returns S_FALSE.
  if (mCursor >= static_cast<std::uint32_t>(ListCount())) return S_FALSE;
  *value = static_cast<std::uint32_t>(mData->ValueAt(static_cast<std::int32_t>(mCursor)));
  return S_OK;
}

HRESULT Discrete::SelectByItemValue(std::uint32_t value) {
  // An unknown value or a missing list stores -1. That clears the selection and still notifies
  // listeners.
  StoreIndex(mData ? mData->IndexOfValue(static_cast<std::int32_t>(value)) : -1);
  return S_OK;
}

HRESULT Discrete::GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) {
  if (ListCount() == 0) return S_FALSE;
  mCursor = 0;
  return GiveItem(0, value, name);
}

HRESULT Discrete::GetNextItem(std::uint32_t* value, KEP::IOVAString** name) {
  const auto count = static_cast<std::uint32_t>(ListCount());
  // The cursor stops at count, so further calls keep returning S_FALSE. With 2 items, GetFirstItem
  // gives item 0, then GetNextItem gives item 1, then S_FALSE.
  if (mCursor < count) ++mCursor;
  if (mCursor >= count) return S_FALSE;
  return GiveItem(static_cast<std::int32_t>(mCursor), value, name);
}

HRESULT Discrete::GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) {
  if (index >= static_cast<std::uint32_t>(ListCount())) return S_FALSE;
  return GiveItem(static_cast<std::int32_t>(index), value, name);
}

HRESULT Discrete::SelectIndex(std::uint32_t index) {
  if (index >= static_cast<std::uint32_t>(ListCount())) return S_FALSE;
  StoreIndex(static_cast<std::int32_t>(index));
  return S_OK;
}

HRESULT Discrete::GetSelectedIndex(std::uint32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = static_cast<std::uint32_t>(mIndex);
  return S_OK;
}

HRESULT Discrete::GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) {
  // The range check keeps a -1 or stale index away from GiveItem.
  if (mIndex >= 0 && mIndex < ListCount()) return GiveItem(mIndex, value, name);
  if (value != nullptr) *value = 0;
  if (name != nullptr) *name = KEP::String().GetInterface();
  return S_FALSE;
}

// The text stays empty until a store has happened. A selection of -1 also gives the empty name.
KEP::String Discrete::FormatValue() { return mHasValue && mData ? mData->NameAt(mIndex) : KEP::String(); }

KEP::IAction* Discrete::MakeAction(std::int32_t newIndex) {
  // The action is built from the current index and the target index, both cast to unsigned.
  return AdjusterAction<Discrete, unsigned>::Make(*this, static_cast<unsigned>(mIndex),
                                                  static_cast<unsigned>(newIndex));
}

KEP::IAction* Discrete::MakeTextAction(KEP::IOVAString* text) {
  const std::int32_t index = mData ? mData->IndexOfName(KEP::String(text)) : -1;
  return index == -1 ? nullptr : MakeAction(index);
}

KEP::IAction* Discrete::MakePositionAction(double position) {
  if (!(position >= 0.0 && position <= 1.0)) return nullptr;
  const std::int32_t count = ListCount();
  // With 4 items, p = 0.5 gives trunc(2.5) = 2 and p = 1 gives 4, which is held to 3. With an
  // empty list, 0 becomes -1.
  const auto index = static_cast<std::int32_t>(std::trunc(count * position + 0.5));
  return MakeAction(index < count ? index : count - 1);
}

KEP::IAction* Discrete::MakeIncrementAction() {
  const std::int32_t count = ListCount();
  // No action at the last item or on an empty list. With no selection (-1), incrementing targets
  // item 0.
  if (count == 0 || mIndex >= count - 1) return nullptr;
  return MakeAction(mIndex + 1);
}

KEP::IAction* Discrete::MakeDecrementAction() {
  // No action at the first item or when nothing is selected.
  if (mIndex <= 0) return nullptr;
  return MakeAction(mIndex - 1);
}

KEP::IAction* Discrete::MakeItemValueAction(std::uint32_t value) {
  const std::int32_t index = mData ? mData->IndexOfValue(static_cast<std::int32_t>(value)) : -1;
  return index == -1 ? nullptr : MakeAction(index);
}

}  // namespace ADJ

// The lifetime is fixed to kLifetimeSelfCounted for adjusters of this kind.
DiscreteIndexAdjuster::DiscreteIndexAdjuster(ADJ::DiscreteData* list, KEPId id, std::uint32_t eventCode)
    : ADJ::Discrete(kLifetimeSelfCounted, list, id, eventCode) {}
