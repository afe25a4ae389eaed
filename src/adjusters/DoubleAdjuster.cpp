// The double adjuster.
#include "adjusters/DoubleAdjuster.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "adjusters/AdjusterAction.h"
#include "base/util/EngNumber.h"

namespace ADJ {

Double::Double(std::int32_t lifetime, KEPId id, std::uint32_t eventCode)
    : Adjuster(lifetime, kKindDouble, id, eventCode) {}

double Double::Constrain(double value) const {
  // SnapToStep adjusts the value in place against the limits and step.
  utl::SnapToStep(mMin, mMax, mStep, value);
  return value;
}

// Store does not constrain by itself, so every caller passes an already constrained value.
void Double::Store(double value, bool notify) {
  mValue = value;
  mHasValue = true;
  NotifyChanged(notify);
}

void Double::SetValueConstrained(double value, bool notify) { Store(Constrain(value), notify); }

double Double::CalcPosition() {
  // Equal limits leave no range to move in: the position is 0.
  if (mMax == mMin) return 0.0;
  // For limits 0 to 10 and a value of 2.5, the position is 0.25.
  return (mValue - mMin) / (mMax - mMin);
}

int Double::GetTickCount() {
  // A range of 0 to 1 with step 0.25 gives 4.5, i.e. 4 ticks. A range of 0 to 100 with step 1
  // gives 100.5, held to 10.
  const double ticks = std::fabs((mMax - mMin) / mStep) + 0.5;
  if (!(ticks < 10.0)) return 10;  // also a step of 0
  return static_cast<int>(ticks);
}

double Double::GetTickPosition(int tick) {
  const int count = GetTickCount();
  // With 4 ticks, tick 2 lies at 0.5.
  return count == 0 ? 0.0 : static_cast<double>(tick) / count;
}

// The count argument is ignored, so each call moves exactly one step before constraining.
void Double::Increment(int, bool notify) { Store(Constrain(mValue + mStep), notify); }

void Double::Decrement(int, bool notify) { Store(Constrain(mValue - mStep), notify); }

void Double::SetValue(double value, bool notify) { Store(Constrain(value), notify); }

double Double::ParseValue(const char* text) const {
  // A null text is parsed as the empty text, and the parsed value is constrained like any other
  // input.
  return Constrain(utl::ParseEngineeringValue(text == nullptr ? "" : text, mDefaultPrefix, mUsePrefixes));
}

void Double::SetText(const char* text, bool notify) { Store(ParseValue(text), notify); }

// Position 0.5 on limits 0 to 10 gives 5, then snapped to the step.
double Double::PositionValue(double position) const { return Constrain((mMax - mMin) * position + mMin); }

void Double::MoveToPosition(double position, bool notify) { Store(PositionValue(position), notify); }

KEP::String Double::FormatValue() {
  if (!mHasValue) return KEP::String();
  std::ostringstream text;
  if (mUsePrefixes) {
    // With prefixes the unit follows the number directly; the plain form below puts a space
    // between them.
    utl::FormatEngineeringToResolution(mValue, mStep, mLowPrefixExp, mHighPrefixExp, text);
    KEP::String result(text.str());
    result += mUnit;
    return result;
  }
  // The number of decimals follows the decade of the step.
  utl::FormatRounded(mValue, utl::DecadeOf(mStep), text);
  KEP::String result(text.str());
  if (mUnit.Len() > 0) {
    result += " ";
    result += mUnit;
  }
  return result;
}

void Double::SetRange(double min, double max, double step) {
  mMin = min;
  mMax = max;
  mStep = step;
  // The current value is re-constrained to the new limits without a change notification. The
  // limits-changed event is fired afterwards.
  SetValueConstrained(mValue, false);
  Fire(kAdjusterLimitsChanged, 0);
}

void Double::SetPrefixRange(char lowest, char highest) {
  // Each prefix character is stored as its exponent for formatting.
  mLowPrefixExp = utl::SiPrefixExponent(lowest);
  mHighPrefixExp = utl::SiPrefixExponent(highest);
}

KEP::IAction* Double::MakeAction(double newValue) {
  if (newValue == mValue) return nullptr;  // not-a-number never compares equal: always an action
  return AdjusterAction<Double, double>::Make(*this, mValue, newValue);
}

KEP::IAction* Double::MakeTextAction(KEP::IOVAString* text) {
  // The text is narrowed and then parsed and constrained exactly as in SetText.
  return MakeAction(ParseValue(NarrowForParsing(KEP::String(text)).c_str()));
}

// A value that constrains to the current one gives no action.
KEP::IAction* Double::MakeValueAction(double value) { return MakeAction(Constrain(value)); }

KEP::IAction* Double::MakePositionAction(double position) { return MakeAction(PositionValue(position)); }

KEP::IAction* Double::MakeIncrementAction() { return MakeAction(Constrain(mValue + mStep)); }

KEP::IAction* Double::MakeDecrementAction() { return MakeAction(Constrain(mValue - mStep)); }

}  // namespace ADJ
