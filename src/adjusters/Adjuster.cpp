// The adjuster base: identity, lifetime modes, notification and the typed-value form.
#include "adjusters/Adjuster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adjusters/AdjusterSite.h"
#include "platform/Assert.h"

namespace {

// A typed value's payload as a number, whatever numeric type it holds; 0 for none.
double NumberOf(const KEP::TypedValue& value) {
  // An empty value gives 0 before the type code is read; any code but 1, 2 or 3, text included,
  // also gives 0.
  if (value.IsEmpty()) return 0.0;
  switch (value.TypeCode()) {
    case 1:
      return static_cast<double>(value.AsUnsigned());
    case 2:
      return static_cast<double>(value.AsSigned());
    case 3:
      return value.AsDouble();
    default:
      return 0.0;
  }
}

// A number as an unsigned item value or index: a double is converted by value (negative
// numbers wrap as 32-bit integers do, so -1 stands for "none"), never read by its bits.
std::uint32_t UnsignedOf(const KEP::TypedValue& value) {
  // An unsigned is taken as it is; other types go through a double: 5e9 gives 0xFFFFFFFF, 3.7
  // gives 3, -1.0 becomes -1 through TruncateToInt and wraps to 0xFFFFFFFF, and NaN fails both
  // compares and gives 0.
  if (value.TypeCode() == 1) return value.AsUnsigned();
  const double x = NumberOf(value);
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  if (x >= 0.0) return static_cast<std::uint32_t>(x);
  return static_cast<std::uint32_t>(Adjuster::TruncateToInt(x));
}

}  // namespace

// mHasValue starts true and site reporting on; the owner stays null until SetOwner.
Adjuster::Adjuster(std::int32_t lifetime, std::int32_t kind) : mKind(kind), mLifetime(lifetime) {}

Adjuster::Adjuster(std::int32_t lifetime, std::int32_t kind, KEPId id, std::uint32_t eventCode)
    : mKind(kind), mId(id), mEventCode(eventCode), mLifetime(lifetime) {}

// The Subject base is built fresh rather than copied, which is why the copy has no subscribers.
Adjuster::Adjuster(const Adjuster& other)
    : IAdjuster(),
      KEP::Subject(),
      mHasValue(other.mHasValue),
      mName(other.mName),
      mKind(other.mKind),
      mOwner(other.mOwner),
      mId(other.mId),
      mEventCode(other.mEventCode),
      mSelfCount(0),  // the copy's references are its own: a copied count would never reach 0
      mLifetime(other.mLifetime),
      mReportToSite(other.mReportToSite),
      mSpareFlag(other.mSpareFlag) {}

Adjuster::~Adjuster() = default;

HRESULT Adjuster::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISubject)) return E_NOINTERFACE;
  // Both accepted ids get the same ISubject pointer, counted through AddRef by the lifetime mode.
  ISubject* subject = this;
  *ppv = subject;
  AddRef();
  return S_OK;
}

ULONG Adjuster::AddRef() {
  switch (mLifetime) {
    case kLifetimeStatic:
      return 1;
    case kLifetimeSelfCounted:
      return static_cast<ULONG>(++mSelfCount);
    default:
      // In owner mode the count returned is the site's; with no owner the assert fires and 1 is
      // returned.
      if (!RW_ASSERT(mOwner != nullptr)) return 1;
      return static_cast<IAdjusterSite*>(mOwner)->AddRef();
  }
}

ULONG Adjuster::Release() {
  switch (mLifetime) {
    case kLifetimeStatic:
      return 1;
    case kLifetimeSelfCounted: {
      // A Release at a count of 0 asserts and returns 0 without going negative.
      if (!RW_ASSERT_MSG(mSelfCount > 0, "Release of an adjuster whose count is already 0")) return 0;
      const std::int32_t left = --mSelfCount;
      // The count is copied to a local first because this is deleted on the final Release and no
      // member may be read after it.
      if (left == 0) delete this;
      return static_cast<ULONG>(left);
    }
    default:
      if (!RW_ASSERT(mOwner != nullptr)) return 1;
      return static_cast<IAdjusterSite*>(mOwner)->Release();
  }
}

HRESULT Adjuster::GiveText(const KEP::String& text, KEP::IOVAString** out) {
  if (out == nullptr) return E_POINTER;
  *out = text.GetInterface();
  return S_OK;
}

KEP::String Adjuster::ValueTextOf(IAdjuster& adjuster) {
  KEP::IOVAString* text = nullptr;
  adjuster.GetValueText(&text);
  KEP::String result;
  result.Attach(text);
  return result;
}

std::string Adjuster::NarrowForParsing(const KEP::String& text) {
  std::string narrow;
  narrow.reserve(static_cast<std::size_t>(text.Len()));
  // Each UTF-16 unit maps on its own: 0xE9 stays the byte 0xE9, 0x20AC becomes '?', and a
  // surrogate pair gives two '?'.
  for (char16_t unit : text.View()) narrow.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  return narrow;
}

HRESULT Adjuster::GetName(KEP::IOVAString** name) { return GiveText(mName, name); }

HRESULT Adjuster::SetValueText(KEP::IOVAString* text) {
  // Always stored with notify true and answered S_OK, whatever the type's SetText makes of the
  // text.
  StoreWideText(KEP::String(text), true);
  return S_OK;
}

HRESULT Adjuster::GetValueText(KEP::IOVAString** text) { return GiveText(FormatValue(), text); }

void Adjuster::SetValueVariant(const KEP::TypedValue* value) {
  if (!RW_ASSERT(value != nullptr)) return;
  const KEP::TypedValue copy(*value);
  SetTypedValue(copy);
}

void Adjuster::GetValueVariant(KEP::TypedValue* value) {
  if (!RW_ASSERT(value != nullptr)) return;
  *value = KEP::TypedValue::FromDouble(GetValue());
}

HRESULT Adjuster::SetPosition(double position, BOOL notify) {
  // Only bit 0 is tested: a BOOL of 2 counts as false and 3 as true.
  MoveToPosition(position, (notify & 1) != 0);
  return S_OK;
}

HRESULT Adjuster::GetCursorItemValue(std::uint32_t*) { return E_NOTIMPL; }
HRESULT Adjuster::SelectByItemValue(std::uint32_t) { return E_NOTIMPL; }
HRESULT Adjuster::GetFirstItem(std::uint32_t*, KEP::IOVAString**) { return E_NOTIMPL; }
HRESULT Adjuster::GetNextItem(std::uint32_t*, KEP::IOVAString**) { return E_NOTIMPL; }
HRESULT Adjuster::GetItem(std::uint32_t, std::uint32_t*, KEP::IOVAString**) { return E_NOTIMPL; }
HRESULT Adjuster::SelectIndex(std::uint32_t) { return E_NOTIMPL; }
HRESULT Adjuster::GetSelectedIndex(std::uint32_t*) { return E_NOTIMPL; }
HRESULT Adjuster::GetSelectedItem(std::uint32_t*, KEP::IOVAString**) { return E_NOTIMPL; }
KEP::IAction* Adjuster::MakeItemValueAction(std::uint32_t) { return nullptr; }

void Adjuster::SetParamsText(KEP::IOVAString* params) { SetParamsFromText(KEP::String(params)); }

void Adjuster::SetParamsFromText(const KEP::String&) {}

void Adjuster::SetId(KEPId id, std::uint32_t eventCode) {
  mId = id;
  mEventCode = eventCode;
}

void Adjuster::SetId(KEPId id) { SetId(id, id + kAdjusterEventOffset); }

void Adjuster::ResumeSiteNotification(bool notify) {
  mReportToSite = true;
  // The owner is told even when nothing changed while suspended.
  if (mOwner != nullptr) mOwner->OnAdjusterChanged(this, notify);
}

void Adjuster::NotifyChanged(bool notify) {
  // The site hears first, then the value-stored event fires, even when notify is false or there is
  // no owner.
  if (mOwner != nullptr && mReportToSite) mOwner->OnAdjusterChanged(this, notify);
  Fire(mEventCode, 0);
}

void Adjuster::NotifyRangeChanged() {
  // The limits event fires before the value event.
  Fire(kAdjusterLimitsChanged, 0);
  NotifyChanged(false);
}

void Adjuster::SetTextValue(const KEP::String& text, bool notify) { StoreWideText(text, notify); }

void Adjuster::StoreWideText(const KEP::String& text, bool notify) {
  // Types that keep every character override StoreWideText rather than this narrowing.
  SetText(NarrowForParsing(text).c_str(), notify);
}

void Adjuster::SetTypedValue(const KEP::TypedValue& value) {
  // Type 0 clears mHasValue and stores nothing; no branch here sets the flag back to true.
  if (value.TypeCode() == 0) {
    mHasValue = false;
    return;
  }
  switch (mKind) {
    case kKindNone:
      RW_ASSERT_MSG(false, "a composite adjuster has no typed-value form");
      return;
    case kKindText:
      // A saved state holds numbers only: a text adjuster keeps its text rather than losing it.
      if (value.TypeCode() != 7) return;
      StoreWideText(value.AsString(), false);
      return;
    case kKindInteger:
      SetValue(NumberOf(value), false);
      return;
    case kKindDouble:
      SetValue(NumberOf(value), false);
      return;
    case kKindItemValue:
      // The item kinds go through the virtual item operations; on this base those answer E_NOTIMPL
      // and the answer is ignored.
      SelectByItemValue(UnsignedOf(value));
      return;
    case kKindItemIndex:
      SelectIndex(UnsignedOf(value));
      return;
    case kKindPosition:
      MoveToPosition(NumberOf(value), false);
      return;
    case kKindOneBasedInteger:
      // The integer form is one less than the value; a double (as a saved state holds) is the
      // value itself, so a saved state restores it unchanged.
      SetValue(value.TypeCode() == 3 ? NumberOf(value) : NumberOf(value) + 1.0, false);
      return;
    default:
      return;
  }
}

KEP::TypedValue Adjuster::GetTypedValue() {
  switch (mKind) {
    case kKindText:
      return KEP::TypedValue::FromString(FormatValue());
    case kKindInteger:
      return KEP::TypedValue::FromSigned(TruncateToInt(CurrentValue()));
    case kKindDouble:
      return KEP::TypedValue::FromDouble(CurrentValue());
    case kKindItemValue: {
      std::uint32_t item = 0;
      // The answer is ignored; with the base's E_NOTIMPL the item stays 0.
      GetCursorItemValue(&item);
      return KEP::TypedValue::FromUnsigned(item);
    }
    case kKindItemIndex: {
      std::uint32_t index = 0;
      GetSelectedIndex(&index);
      return KEP::TypedValue::FromUnsigned(index);
    }
    case kKindPosition:
      return KEP::TypedValue::FromDouble(CalcPosition());
    case kKindOneBasedInteger: {
      // A value of 5 gives 4; the 32-bit minimum is returned unchanged because subtracting 1 from
      // it would overflow.
      const std::int32_t value = TruncateToInt(CurrentValue());
      return KEP::TypedValue::FromSigned(value == std::numeric_limits<std::int32_t>::min() ? value
                                                                                           : value - 1);
    }
    default:
      // kKindNone, kKindUnused and unknown kinds give a null typed value.
      return KEP::TypedValue();
  }
}

std::int32_t Adjuster::TruncateToInt(double x) {
  // NaN is tested first because it fails both range compares, and casting it would be undefined;
  // -3.9 gives -3, 3e9 the maximum and minus infinity the minimum.
  if (std::isnan(x)) return 0;
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(x);
}
