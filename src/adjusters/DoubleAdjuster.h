// ADJ::Double: a double on a step grid between limits, shown rounded to the step's decade and
// optionally with an SI prefix, read back with prefixes and either decimal separator.
#pragma once

#include <cstdint>

#include "adjusters/Adjuster.h"

namespace ADJ {

class Double : public Adjuster {
 public:
  static constexpr const char* kTag = "DADJ";
  static constexpr KEPId kClassId = 0x80140000u;

  Double(std::int32_t lifetime, KEPId id, std::uint32_t eventCode);

  using Adjuster::SetValue;
  double CalcPosition() override;
  int GetTickCount() override;
  double GetTickPosition(int tick) override;
  KEP::IAction* MakeTextAction(KEP::IOVAString* text) override;
  KEP::IAction* MakeValueAction(double value) override;
  KEP::IAction* MakePositionAction(double position) override;
  KEP::IAction* MakeIncrementAction() override;
  KEP::IAction* MakeDecrementAction() override;

  // One step up or down, whatever the count.
  void Increment(int steps, bool notify) override;
  void Decrement(int steps, bool notify) override;
  void SetValue(double value, bool notify) override;
  void SetText(const char* text, bool notify) override;
  void MoveToPosition(double position, bool notify) override;
  double CurrentValue() override { return mValue; }
  KEP::String GetUnitText() override { return mUnit; }
  KEP::String FormatValue() override;
  bool CanIncrement() override { return mMax - mStep / 10 > mValue; }
  bool CanDecrement() override { return mValue > mMin + mStep / 10; }

  // Stores the limits and step, stores the current value again (snapped to the new grid, notify
  // false), then fires the limits-changed event.
  void SetRange(double min, double max, double step);
  // The prefix exponents of the two letters; a letter that is no prefix gives 0.
  void SetPrefixRange(char lowest, char highest);
  // Clamped and snapped to the step grid.
  double Constrain(double value) const;
  void SetValueConstrained(double value, bool notify);
  void SetValueConstrained(double value) { SetValueConstrained(value, false); }
  // The text's number, constrained.
  double ParseValue(const char* text) const;
  void SetUnit(const char* unit) { mUnit = KEP::String(unit); }
  void SetDefaultPrefix(char prefix) { mDefaultPrefix = prefix; }
  void SetUsePrefixes(bool use) { mUsePrefixes = use; }

  double Min() const { return mMin; }
  double Max() const { return mMax; }
  double Step() const { return mStep; }
  double Value() const { return mValue; }

 private:
  void Store(double value, bool notify);
  double PositionValue(double position) const;
  KEP::IAction* MakeAction(double newValue);

  double mValue = 1.0;
  double mMin = -100000.0;
  double mMax = 100000.0;
  double mStep = 0.001;
  KEP::String mUnit;
  std::int32_t mLowPrefixExp = -18;
  std::int32_t mHighPrefixExp = 9;
  char mDefaultPrefix = '\0';
  bool mUsePrefixes = false;
};

}  // namespace ADJ
