// The integer family of adjusters: ADJ::IntBase with its limits and unit, the plain ADJ::Int,
// the one-based ADJ::NInt (its typed value is one less than its value) and the boolean ADJ::Bool.
#pragma once

#include <cstdint>

#include "adjusters/Adjuster.h"

namespace ADJ {

class IntBase : public Adjuster {
 public:
  IntBase(std::int32_t lifetime, std::int32_t kind);
  IntBase(std::int32_t lifetime, std::int32_t kind, KEPId id, std::uint32_t eventCode);

  using Adjuster::SetValue;
  double CalcPosition() override;
  int GetTickCount() override;
  double GetTickPosition(int tick) override;
  KEP::IAction* MakeTextAction(KEP::IOVAString* text) override;
  KEP::IAction* MakeValueAction(double value) override;
  KEP::IAction* MakePositionAction(double position) override;
  KEP::IAction* MakeIncrementAction() override;
  KEP::IAction* MakeDecrementAction() override;

  void Increment(int steps, bool notify) override;
  void Decrement(int steps, bool notify) override;
  // Stores Constrain of floor(value + 0.5).
  void SetValue(double value, bool notify) override;
  void SetText(const char* text, bool notify) override;
  void MoveToPosition(double position, bool notify) override;
  double CurrentValue() override { return mValue; }
  KEP::String GetUnitText() override { return mUnit; }
  KEP::String FormatValue() override;
  bool CanIncrement() override { return mValue < mMax; }
  bool CanDecrement() override { return mMin < mValue; }
  // "min,max[,...]": the first two arguments become the limits; a missing or empty one keeps its
  // limit.
  // The value is not clamped and nothing is fired.
  void SetParamsFromText(const KEP::String& params) override;
  // The text's integer (leading blanks, optional sign, digits; 0 without digits), constrained.
  virtual std::int32_t ParseValue(const char* text);

  // Stores the four as given (the value is not clamped), then fires the limits-changed event.
  void SetRange(std::int32_t min, std::int32_t max, std::int32_t value, const KEP::String& unit);
  // Stores Constrain of the value.
  void SetValue(std::int32_t value, bool notify);
  void SetValue(std::int32_t value) { SetValue(value, true); }
  // Raised to the minimum, then lowered to the maximum (the maximum wins when they cross).
  std::int32_t Constrain(std::int32_t value) const;

  std::int32_t Min() const { return mMin; }
  std::int32_t Max() const { return mMax; }
  std::int32_t Value() const { return mValue; }

 protected:
  // The integer of a text as ParseValue reads it, before constraining.
  static std::int32_t ParseInteger(const char* text);

 private:
  void Store(std::int32_t value, bool notify);
  std::int32_t PositionValue(double position) const;
  std::int32_t RoundedValue(double value) const;
  KEP::IAction* MakeAction(std::int32_t newValue);

  std::int32_t mMin = 1;
  std::int32_t mMax = 100;
  std::int32_t mValue = 1;
  KEP::String mUnit;
};

// The decimal text of an integer (the form FormatValue shows).
KEP::String IntToText(std::int32_t value);

class Int : public IntBase {
 public:
  static constexpr const char* kTag = "IADJ";
  static constexpr KEPId kClassId = 0x80140001u;

  explicit Int(std::int32_t lifetime);
  Int(std::int32_t lifetime, KEPId id, std::uint32_t eventCode);
};

class NInt : public IntBase {
 public:
  static constexpr const char* kTag = "NIADJ";
  static constexpr KEPId kClassId = 0x80140005u;

  NInt(std::int32_t lifetime, KEPId id, std::uint32_t eventCode);
};

// 0 or 1, shown as the digit. Text reads 1 only for "TRUE" in any letter case.
class Bool : public Int {
 public:
  static constexpr const char* kTag = "BADJ";
  static constexpr KEPId kClassId = 0x80140002u;

  Bool(std::int32_t lifetime, KEPId id, std::uint32_t eventCode, bool initial);
  // Lifetime 0 and the event code equal to the id.
  Bool(KEPId id, bool initial);

  // 1 when the text, upper-cased, is "TRUE"; else 0 (no trimming, no clamping).
  std::int32_t ParseValue(const char* text) override;
};

}  // namespace ADJ
