// IAdjuster and its abstract base Adjuster: one property value of a component with its limits,
// text form, stepping and undo support. Every store of a value is announced on the adjuster's own
// subject and, while it reports to its site, to the site that owns it.
#pragma once

#include <cstdint>
#include <string>

#include "framework/typed/TypedValue.h"
#include "kep/actions/Action.h"
#include "kep/core/KEPId.h"
#include "kep/events/Subject.h"
#include "kep/string/KEPString.h"

class AdjusterSite;

// Fired on an adjuster's subject when its limits or its item list changed (parameter 0).
inline constexpr std::uint32_t kAdjusterLimitsChanged = 0x8FFF0000u;
// The value-stored event code that SetId (id) gives an id: the id plus this offset
// (0x80118000 fires 0x82000000).
inline constexpr std::uint32_t kAdjusterEventOffset = 0x1EE8000u;

// The value kinds: how an adjuster's value looks as a typed value.
enum AdjusterKind : std::int32_t {
  kKindNone = 0,             // composite: no typed-value form
  kKindText = 1,             // string (type 7)
  kKindInteger = 2,          // signed 32-bit (type 2)
  kKindDouble = 3,           // double (type 3)
  kKindItemValue = 4,        // unsigned 32-bit item value (type 1)
  kKindUnused = 5,           // ignored
  kKindItemIndex = 6,        // unsigned 32-bit item index (type 1)
  kKindPosition = 7,         // double position between 0 and 1 (type 3)
  kKindOneBasedInteger = 8,  // signed 32-bit, one less than the value (type 2)
};

// Lifetime modes: who decides when an adjuster dies.
enum AdjusterLifetime : std::int32_t {
  kLifetimeStatic = 0,       // a member of its owner: AddRef and Release count nothing
  kLifetimeSelfCounted = 1,  // its own count; the final Release deletes it
  kLifetimeOwner = 2,        // any other mode: counts go to the owner site
};

// A typed, undoable property. It has no interface id of its own: QueryInterface answers IUnknown
// and ISubject with the adjuster's subject part. Strings cross as IOVAString pointers; getters
// hand out one new reference and answer E_POINTER for a null out-pointer. The operations are in
// their interface order.
struct IAdjuster : IUnknown {
  virtual KEPId GetId() = 0;
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;
  virtual HRESULT SetValueText(KEP::IOVAString* text) = 0;
  virtual HRESULT GetValueText(KEP::IOVAString** text) = 0;
  virtual void SetValueVariant(const KEP::TypedValue* value) = 0;
  virtual void SetValue(double value) = 0;
  virtual void GetValueVariant(KEP::TypedValue* value) = 0;
  virtual double GetValue() = 0;
  // Only the lowest bit of `notify` counts.
  virtual HRESULT SetPosition(double position, BOOL notify) = 0;
  virtual double GetPosition() = 0;
  virtual double CalcPosition() = 0;
  virtual int GetTickCount() = 0;
  virtual double GetTickPosition(int tick) = 0;
  // The item operations of list-valued adjusters; E_NOTIMPL for the others.
  virtual HRESULT GetCursorItemValue(std::uint32_t* value) = 0;
  virtual HRESULT SelectByItemValue(std::uint32_t value) = 0;
  virtual HRESULT GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) = 0;
  virtual HRESULT GetNextItem(std::uint32_t* value, KEP::IOVAString** name) = 0;
  virtual HRESULT GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) = 0;
  virtual HRESULT SelectIndex(std::uint32_t index) = 0;
  virtual HRESULT GetSelectedIndex(std::uint32_t* index) = 0;
  virtual HRESULT GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) = 0;
  // Action makers: a new action with a reference count of 0 (the caller's first AddRef owns
  // it), or null when there is nothing to change. Making an action never changes the adjuster.
  virtual KEP::IAction* MakeTextAction(KEP::IOVAString* text) = 0;
  virtual KEP::IAction* MakeValueAction(double value) = 0;
  virtual KEP::IAction* MakePositionAction(double position) = 0;
  virtual KEP::IAction* MakeIncrementAction() = 0;
  virtual KEP::IAction* MakeDecrementAction() = 0;
  virtual KEP::IAction* MakeItemValueAction(std::uint32_t value) = 0;
  virtual void SetParamsText(KEP::IOVAString* params) = 0;

 protected:
  ~IAdjuster() = default;
};

// The base of every adjuster type. Adjusters live on the GUI thread; their counts are plain.
class Adjuster : public IAdjuster, public KEP::Subject {
 public:
  Adjuster(std::int32_t lifetime, std::int32_t kind);
  Adjuster(std::int32_t lifetime, std::int32_t kind, KEPId id, std::uint32_t eventCode);
  // Copies every field (the name is shared) but the self count, which starts at 0; the copy has
  // its own subject and no subscribers.
  Adjuster(const Adjuster& other);
  Adjuster& operator=(const Adjuster&) = delete;
  virtual ~Adjuster();

  // IUnknown: IUnknown and ISubject answer the subject part; counts follow the lifetime mode.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IAdjuster operations implemented once here.
  KEPId GetId() override { return mId; }
  HRESULT GetName(KEP::IOVAString** name) override;
  HRESULT SetValueText(KEP::IOVAString* text) override;
  HRESULT GetValueText(KEP::IOVAString** text) override;
  void SetValueVariant(const KEP::TypedValue* value) override;
  void SetValue(double value) override { SetValue(value, true); }
  void GetValueVariant(KEP::TypedValue* value) override;
  double GetValue() override { return CurrentValue(); }
  HRESULT SetPosition(double position, BOOL notify) override;
  double GetPosition() override { return CalcPosition(); }
  HRESULT GetCursorItemValue(std::uint32_t* value) override;
  HRESULT SelectByItemValue(std::uint32_t value) override;
  HRESULT GetFirstItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetNextItem(std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT GetItem(std::uint32_t index, std::uint32_t* value, KEP::IOVAString** name) override;
  HRESULT SelectIndex(std::uint32_t index) override;
  HRESULT GetSelectedIndex(std::uint32_t* index) override;
  HRESULT GetSelectedItem(std::uint32_t* value, KEP::IOVAString** name) override;
  KEP::IAction* MakeItemValueAction(std::uint32_t value) override;
  void SetParamsText(KEP::IOVAString* params) override;

  // The operations every type implements.
  virtual const KEP::String& NameRef() const { return mName; }
  virtual void Increment(int steps, bool notify) = 0;
  virtual void Decrement(int steps, bool notify) = 0;
  virtual void SetValue(double value, bool notify) = 0;
  virtual void SetText(const char* text, bool notify) = 0;
  virtual void MoveToPosition(double position, bool notify) = 0;
  virtual double CurrentValue() = 0;
  virtual KEP::String GetUnitText() = 0;
  virtual KEP::String FormatValue() = 0;
  virtual bool CanIncrement() = 0;
  virtual bool CanDecrement() = 0;
  // Takes limits from a parameter text; does nothing here.
  virtual void SetParamsFromText(const KEP::String& params);

  // Set-up by the creator.
  void SetId(KEPId id, std::uint32_t eventCode);
  // The id with the event code id + kAdjusterEventOffset.
  void SetId(KEPId id);
  void SetName(const KEP::String& name) { mName = name; }
  // Stores the owner without adding the adjuster to it (AdjusterSite::AddAdjuster does both).
  void SetOwner(AdjusterSite* owner) { mOwner = owner; }
  AdjusterSite* Owner() const { return mOwner; }
  std::int32_t Kind() const { return mKind; }
  std::int32_t Lifetime() const { return mLifetime; }
  std::uint32_t EventCode() const { return mEventCode; }
  bool HasValue() const { return mHasValue; }
  bool SpareFlag() const { return mSpareFlag; }
  void SetSpareFlag(bool flag) { mSpareFlag = flag; }

  // Stops reporting value stores to the owner site (the subject still fires).
  void SuspendSiteNotification() { mReportToSite = false; }
  // Reports again and tells the owner once (OnAdjusterChanged with the flag); fires nothing.
  void ResumeSiteNotification(bool notify);
  // The notification step of every value store: the owner's OnAdjusterChanged (only while
  // reporting to the site; the flag goes only there), then always the value-stored event.
  void NotifyChanged(bool notify);
  // Fires the limits-changed event, then NotifyChanged (false).
  void NotifyRangeChanged();

  // SetText with the text. A text adjuster keeps every character; the others read the text
  // as 8-bit characters.
  void SetTextValue(const KEP::String& text, bool notify);
  // The variant setter: a null typed value clears the has-value flag; any other value is
  // stored by kind with notify false. A value of another numeric type than the kind's form is
  // converted to it by number; a text adjuster ignores a value that is not a text.
  void SetTypedValue(const KEP::TypedValue& value);
  // The value in the typed-value form of the kind; a null value for kinds without one.
  KEP::TypedValue GetTypedValue();

  // Hands a text out through an interface out-pointer with a new reference; E_POINTER for null.
  static HRESULT GiveText(const KEP::String& text, KEP::IOVAString** out);
  // Any adjuster's GetValueText as a KEP::String (a null text reads as empty).
  static KEP::String ValueTextOf(IAdjuster& adjuster);
  // The text as 8-bit characters for the number parsers: units above 0xFF become '?', so no
  // other character is mistaken for a prefix letter; U+00B5 becomes the Latin-1 micro sign.
  static std::string NarrowForParsing(const KEP::String& text);
  // x truncated toward zero, held to the 32-bit range; 0 for not-a-number.
  static std::int32_t TruncateToInt(double x);

 protected:
  // Stores a text given as a KEP::String: the 8-bit form through SetText unless a type keeps
  // every character.
  virtual void StoreWideText(const KEP::String& text, bool notify);

  bool mHasValue = true;
  KEP::String mName;
  std::int32_t mKind;
  AdjusterSite* mOwner = nullptr;
  KEPId mId = 0;
  std::uint32_t mEventCode = 0;
  std::int32_t mSelfCount = 0;
  std::int32_t mLifetime;
  bool mReportToSite = true;
  bool mSpareFlag = false;
};
