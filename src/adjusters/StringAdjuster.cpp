// The text adjuster.
#include "adjusters/StringAdjuster.h"

#include "adjusters/AdjusterAction.h"

namespace ADJ {

StringAdjuster::StringAdjuster(KEPId id) : Adjuster(kLifetimeStatic, kKindText, id, id) {}

StringAdjuster::StringAdjuster(std::int32_t lifetime, KEPId id, std::uint32_t eventCode)
    : Adjuster(lifetime, kKindText, id, eventCode) {}

StringAdjuster::StringAdjuster(AdjusterLifetime lifetime) : Adjuster(lifetime, kKindText) {}

// The notify flag is ignored and mHasValue is left as it was, so FormatValue can stay empty.
void StringAdjuster::SetText(const char* text, bool) { mText = KEP::String(text); }

void StringAdjuster::StoreWideText(const KEP::String& text, bool) { mText = text; }

KEP::String StringAdjuster::FormatValue() { return mHasValue ? mText : KEP::String(); }

KEP::IAction* StringAdjuster::MakeTextAction(KEP::IOVAString* text) {
  const KEP::String newText(text);
  // An unchanged text makes no action.
  if (newText == mText) return nullptr;
  return AdjusterAction<StringAdjuster, KEP::String>::Make(*this, mText, newText);
}

}  // namespace ADJ
