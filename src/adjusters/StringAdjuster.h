// ADJ::StringAdjuster: a text property. Storing its text fires nothing and tells nobody.
#pragma once

#include <cstdint>

#include "adjusters/Adjuster.h"

namespace ADJ {

class StringAdjuster : public Adjuster {
 public:
  static constexpr const char* kTag = "SADJ";
  static constexpr KEPId kClassId = 0x80140003u;

  // Lifetime 0 and the event code equal to the id.
  explicit StringAdjuster(KEPId id);
  StringAdjuster(std::int32_t lifetime, KEPId id, std::uint32_t eventCode);
  // No id and no event code.
  explicit StringAdjuster(AdjusterLifetime lifetime);

  using Adjuster::SetValue;
  double CalcPosition() override { return 0.0; }
  int GetTickCount() override { return 0; }
  double GetTickPosition(int) override { return 0.0; }
  // Null when the text equals the current one ignoring case.
  KEP::IAction* MakeTextAction(KEP::IOVAString* text) override;
  KEP::IAction* MakeValueAction(double) override { return nullptr; }
  KEP::IAction* MakePositionAction(double) override { return nullptr; }
  KEP::IAction* MakeIncrementAction() override { return nullptr; }
  KEP::IAction* MakeDecrementAction() override { return nullptr; }

  void Increment(int, bool) override {}
  void Decrement(int, bool) override {}
  void SetValue(double, bool) override {}
  // Replaces the text (8-bit text in the ANSI code page); no event, the has-value flag stays.
  void SetText(const char* text, bool notify) override;
  void MoveToPosition(double, bool) override {}
  double CurrentValue() override { return 0.0; }
  KEP::String GetUnitText() override { return KEP::String(); }
  KEP::String FormatValue() override;
  bool CanIncrement() override { return false; }
  bool CanDecrement() override { return false; }

  // Replaces the text; no event.
  void SetString(const KEP::String& text) { mText = text; }
  const KEP::String& Text() const { return mText; }

 protected:
  // Keeps every character of a text given as a KEP::String.
  void StoreWideText(const KEP::String& text, bool notify) override;

 private:
  KEP::String mText;
};

}  // namespace ADJ
