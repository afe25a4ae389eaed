// ADJ::Discrete: one item of a shared list of named values, chosen by name, value, index or
// action; and DiscreteIndexAdjuster, the discrete adjuster whose list its IndexAdjusterClass
// keeps in step with a container.
#pragma once

#include <cstdint>

#include "adjusters/Adjuster.h"
#include "adjusters/DiscreteData.h"
#include "base/util/DList.h"
#include "base/util/RefCount.h"

namespace ADJ {

// The selected index is -1 (no selection) or an index of the list: a store past the end of the
// list selects the last item, and nothing when the list is empty.
class Discrete : public Adjuster {
 public:
  // Holds a reference to the list for its whole life.
  Discrete(std::int32_t lifetime, DiscreteData* list);
  Discrete(std::int32_t lifetime, DiscreteData* list, KEPId id, std::uint32_t eventCode);

  // S_FALSE for a name not in the list (nothing changes).
  HRESULT SetValueText(KEP::IOVAString* text) override;
  // A null text for an empty list.
  HRESULT GetValueText(KEP::IOVAString** text) override;
  HRESULT GetCursorItemValue(std::uint32_t* value) override;
  // An unknown value selects nothing. S_OK.
  HRESULT SelectByItemValue(std::uint32_t value) override;
  HRESULT GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetNextItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT SelectIndex(std::uint32_t index) override;
  // The selected index (0xFFFFFFFF for none). S_OK.
  HRESULT GetSelectedIndex(std::uint32_t* index) override;
  // The selected item; with no selection S_FALSE, the value 0 and the empty name.
  HRESULT GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) override;

  using Adjuster::SetValue;
  double CalcPosition() override { return 0.0; }
  int GetTickCount() override { return 0; }
  double GetTickPosition(int) override { return 0.0; }
  KEP::IAction* MakeTextAction(KEP::IOVAString* text) override;
  KEP::IAction* MakeValueAction(double) override { return nullptr; }
  // Null outside [0, 1]; the item at n * p rounded, the last item for p = 1, none for an empty
  // list.
  KEP::IAction* MakePositionAction(double position) override;
  KEP::IAction* MakeIncrementAction() override;
  KEP::IAction* MakeDecrementAction() override;
  KEP::IAction* MakeItemValueAction(std::uint32_t value) override;

  void Increment(int, bool) override {}
  void Decrement(int, bool) override {}
  void SetValue(double, bool) override {}
  void SetText(const char*, bool) override {}
  void MoveToPosition(double, bool) override {}
  double CurrentValue() override { return 0.0; }
  KEP::String GetUnitText() override { return KEP::String(); }
  KEP::String FormatValue() override;
  bool CanIncrement() override { return false; }
  bool CanDecrement() override { return false; }

  // Called after a store that selected an item; empty here.
  virtual void OnSelectionChanged(std::int32_t index, std::int32_t value);

  // The discrete store step: selects the index (held within the list), sets the has-value
  // flag, NotifyChanged (false), then OnSelectionChanged when an item is selected.
  void StoreIndex(std::int32_t index);
  // Holds the selection within the list after the list shrank, without notifying.
  void ClampSelection();

  std::int32_t Index() const { return mIndex; }
  DiscreteData* Data() const { return mData.Get(); }

 private:
  std::int32_t ListCount() const { return mData ? mData->Count() : 0; }
  HRESULT GiveItem(std::int32_t index, std::uint32_t* value, KEP::IOVAString** name) const;
  KEP::IAction* MakeAction(std::int32_t newIndex);

  utl::RefPtr<DiscreteData> mData;
  std::int32_t mIndex = 0;
  std::uint32_t mCursor = 0;
};

}  // namespace ADJ

// A discrete adjuster made by an IndexAdjusterClass (lifetime 1). While it shares its class's
// list it is linked into the class's list of tracked adjusters; it unlinks itself when destroyed.
class DiscreteIndexAdjuster : public ADJ::Discrete, public Item {
 public:
  DiscreteIndexAdjuster(ADJ::DiscreteData* list, KEPId id, std::uint32_t eventCode);
  ~DiscreteIndexAdjuster() override = default;
};
