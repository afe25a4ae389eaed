// CompositeAdjuster: one adjuster standing for several (the same property of several selected
// objects). Writes go to every child; reads come from the first child; actions are composite.
#pragma once

#include <cstdint>

#include "adjusters/Adjuster.h"
#include "base/util/COMArray.h"

class CompositeAdjuster : public Adjuster {
 public:
  // Kind 0, event code 0.
  CompositeAdjuster(std::int32_t lifetime, KEPId id);

  // Appends the child, taking a reference; the first child gives the composite its name.
  void AddChild(IAdjuster* child);
  std::uint32_t ChildCount() const { return mChildren.Count(); }

  HRESULT SetValueText(KEP::IOVAString* text) override;
  // The first child's text when every child shows it (ignoring case), else the empty text.
  HRESULT GetValueText(KEP::IOVAString** text) override;
  void SetValue(double value) override;
  double GetValue() override { return CurrentValue(); }
  double CalcPosition() override;
  int GetTickCount() override;
  double GetTickPosition(int tick) override;
  HRESULT GetCursorItemValue(std::uint32_t* value) override;
  HRESULT SelectByItemValue(std::uint32_t value) override;
  HRESULT GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetNextItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT SelectIndex(std::uint32_t index) override;
  HRESULT GetSelectedIndex(std::uint32_t* index) override;
  HRESULT GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) override;
  // Each builds a KEP::CompositeAction named after the composite holding the children's
  // actions of the same kind (children without one are skipped); never null.
  KEP::IAction* MakeTextAction(KEP::IOVAString* text) override;
  KEP::IAction* MakeValueAction(double value) override;
  KEP::IAction* MakePositionAction(double position) override;
  KEP::IAction* MakeIncrementAction() override;
  KEP::IAction* MakeDecrementAction() override;
  KEP::IAction* MakeItemValueAction(std::uint32_t) override { return nullptr; }

  void Increment(int, bool) override {}
  void Decrement(int, bool) override {}
  void SetValue(double, bool) override {}
  void SetText(const char*, bool) override {}
  // Every child's SetPosition (position, notify false).
  void MoveToPosition(double position, bool notify) override;
  double CurrentValue() override;
  KEP::String GetUnitText() override;
  KEP::String FormatValue() override;
  bool CanIncrement() override { return false; }
  bool CanDecrement() override { return false; }
  void SetParamsFromText(const KEP::String&) override {}

 private:
  // The first child; null after a report for an empty composite.
  IAdjuster* First() const;
  template <class Maker>
  KEP::IAction* MakeComposite(Maker make);

  utl::InterfaceArray<IAdjuster> mChildren;
};
