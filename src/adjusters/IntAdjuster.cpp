// The integer family of adjusters.
#include "adjusters/IntAdjuster.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "adjusters/AdjusterAction.h"
#include "adjusters/AdjusterText.h"

namespace ADJ {

namespace {
// Clamps a 64-bit result into int32 range, for example INT32_MAX + 1 gives INT32_MAX, so
// arithmetic on mValue cannot wrap.
std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}
}  // namespace

IntBase::IntBase(std::int32_t lifetime, std::int32_t kind) : Adjuster(lifetime, kind) {}

IntBase::IntBase(std::int32_t lifetime, std::int32_t kind, KEPId id, std::uint32_t eventCode)
    : Adjuster(lifetime, kind, id, eventCode) {}

// When the limits cross, the maximum wins: with min 5 and max 3, the value 4 gives 3.
std::int32_t IntBase::Constrain(std::int32_t value) const { return std::min(std::max(value, mMin), mMax); }

void IntBase::Store(std::int32_t value, bool notify) {
  mValue = value;
  // Once a value is stored, FormatValue returns digits instead of empty text.
  mHasValue = true;
  NotifyChanged(notify);
}

double IntBase::CalcPosition() {
  // Equal limits leave no range to move in: the position is 0.
  if (mMax == mMin) return 0.0;
  // The subtraction is done in double so that wide limits cannot overflow. With limits 1 to 100
  // and value 50, the position is 49/99, about 0.495.
  return (static_cast<double>(mValue) - mMin) / (static_cast<double>(mMax) - mMin);
}

int IntBase::GetTickCount() {
  // One tick per unit, at most 10: limits 0 to 3 give 3, limits 1 to 100 give 10.
  return Saturate(std::min<std::int64_t>(static_cast<std::int64_t>(mMax) - mMin, 10));
}

double IntBase::GetTickPosition(int) { return 0.1; }

void IntBase::Increment(int steps, bool notify) {
  // The sum is formed in 64 bits, saturated, then constrained, so INT32_MAX plus 1 stays at
  // INT32_MAX.
  Store(Constrain(Saturate(static_cast<std::int64_t>(mValue) + steps)), notify);
}

void IntBase::Decrement(int steps, bool notify) {
  Store(Constrain(Saturate(static_cast<std::int64_t>(mValue) - steps)), notify);
}

std::int32_t IntBase::RoundedValue(double value) const {
  // Rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
  return Constrain(TruncateToInt(std::floor(value + 0.5)));
}

std::int32_t IntBase::PositionValue(double position) const {
  const double range = static_cast<double>(mMax) - mMin;
  // Position 0.5 with limits 1 to 100 gives 99 * 0.5 + 1 = 50.5, which TruncateToInt makes an
  // integer before it is constrained.
  return Constrain(TruncateToInt(range * position + mMin));
}

void IntBase::SetValue(double value, bool notify) { Store(RoundedValue(value), notify); }

void IntBase::SetValue(std::int32_t value, bool notify) { Store(Constrain(value), notify); }

void IntBase::SetText(const char* text, bool notify) { Store(ParseValue(text), notify); }

void IntBase::MoveToPosition(double position, bool notify) { Store(PositionValue(position), notify); }

KEP::String IntBase::FormatValue() {
  if (!mHasValue) return KEP::String();
  KEP::String text = IntToText(mValue);
  // For example, 12 with unit "ms" formats as "12 ms"; an empty unit adds no space.
  if (mUnit.Len() > 0) {
    text += " ";
    text += mUnit;
  }
  return text;
}

std::int32_t IntBase::ParseInteger(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  // Only one sign is taken; "--5" has no digits after it and reads as 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Capping the magnitude at 2^32 stops the int64 from overflowing on long digit runs.
    // "-99999999999" saturates to INT32_MIN; "  +42x" reads 42.
    magnitude = std::min<std::int64_t>(magnitude * 10 + (*p - '0'), std::int64_t{1} << 32);
  }
  return Saturate(negative ? -magnitude : magnitude);
}

std::int32_t IntBase::ParseValue(const char* text) { return Constrain(ParseInteger(text)); }

void IntBase::SetParamsFromText(const KEP::String& params) {
  std::vector<KEP::String> arguments;
  SplitArgumentList(params, arguments);
  if (arguments.size() >= 1 && arguments[0].Len() > 0)
    mMin = ParseInteger(NarrowForParsing(arguments[0]).c_str());
  if (arguments.size() >= 2 && arguments[1].Len() > 0)
    mMax = ParseInteger(NarrowForParsing(arguments[1]).c_str());
}

void IntBase::SetRange(std::int32_t min, std::int32_t max, std::int32_t value, const KEP::String& unit) {
  mMin = min;
  mMax = max;
  mValue = value;
  mUnit = unit;
  // mHasValue is not set here, so FormatValue can still return empty text.
  Fire(kAdjusterLimitsChanged, 0);
}

KEP::IAction* IntBase::MakeAction(std::int32_t newValue) {
  // No action is made for an unchanged value.
  if (newValue == mValue) return nullptr;
  return AdjusterAction<IntBase, int>::Make(*this, mValue, newValue);
}

KEP::IAction* IntBase::MakeTextAction(KEP::IOVAString* text) {
  return MakeAction(ParseValue(NarrowForParsing(KEP::String(text)).c_str()));
}

KEP::IAction* IntBase::MakeValueAction(double value) { return MakeAction(RoundedValue(value)); }

KEP::IAction* IntBase::MakePositionAction(double position) { return MakeAction(PositionValue(position)); }

KEP::IAction* IntBase::MakeIncrementAction() {
  // The action always moves one step, saturated and constrained like Increment.
  return MakeAction(Constrain(Saturate(static_cast<std::int64_t>(mValue) + 1)));
}

KEP::IAction* IntBase::MakeDecrementAction() {
  return MakeAction(Constrain(Saturate(static_cast<std::int64_t>(mValue) - 1)));
}

KEP::String IntToText(std::int32_t value) { return KEP::String(std::to_string(value).c_str()); }

Int::Int(std::int32_t lifetime) : IntBase(lifetime, kKindInteger) {}

Int::Int(std::int32_t lifetime, KEPId id, std::uint32_t eventCode)
    : IntBase(lifetime, kKindInteger, id, eventCode) {}

NInt::NInt(std::int32_t lifetime, KEPId id, std::uint32_t eventCode)
    : IntBase(lifetime, kKindOneBasedInteger, id, eventCode) {}

Bool::Bool(std::int32_t lifetime, KEPId id, std::uint32_t eventCode, bool initial)
    : Int(lifetime, id, eventCode) {
  SetRange(0, 1, initial ? 1 : 0, KEP::String());
}

Bool::Bool(KEPId id, bool initial) : Bool(kLifetimeStatic, id, id, initial) {}

std::int32_t Bool::ParseValue(const char* text) {
  KEP::String upper(text);
  upper.MakeUpper();
  // "True" gives 1; " true" gives 0, since leading blanks are kept.
  return upper == KEP::String("TRUE") ? 1 : 0;
}

}  // namespace ADJ
