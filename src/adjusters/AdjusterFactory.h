// Adjuster classes and the adjuster factory: making adjusters on demand by class id or by their
// text form ("IADJ(1, 10, 1)": a type tag, then the parameters in parentheses).
#pragma once

#include <cstdint>
#include <map>

#include "adjusters/Adjuster.h"
#include "kep/core/ObjectDiags.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

// {7CFB1B2B-47F2-4C7C-A94C-3481007F93A3}: makes adjusters of one type. The operations are in
// their interface order.
struct IAdjusterClass : IUnknown {
  static constexpr IID kIid{0x7CFB1B2B, 0x47F2, 0x4C7C, {0xA9, 0x4C, 0x34, 0x81, 0x00, 0x7F, 0x93, 0xA3}};
  // The type tag, one new reference. S_OK; E_POINTER for null.
  virtual HRESULT GetTag(KEP::IOVAString** tag) = 0;
  // S_OK; E_POINTER for null.
  virtual HRESULT GetClassId(KEPId* classId) = 0;
  // A new adjuster with one reference for the caller. S_OK; E_POINTER for a null out-pointer.
  virtual HRESULT CreateAdjuster(std::uint32_t flags, KEPId id, std::uint32_t eventCode, IAdjuster** out) = 0;

 protected:
  ~IAdjusterClass() = default;
};

// The tag and class id of an adjuster class; CreateAdjuster is the subclass's.
class AdjusterClassBase : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                          public IAdjusterClass,
                          public KEPObjectDiags {
 public:
  HRESULT GetTag(KEP::IOVAString** tag) override;
  HRESULT GetClassId(KEPId* classId) override;

 protected:
  AdjusterClassBase(const char* tag, KEPId classId);
  ~AdjusterClassBase() override = default;

 private:
  KEP::String mTag;
  KEPId mClassId;
};

// The class of adjuster type T, which names its tag (T::kTag) and class id (T::kClassId). Its
// adjusters are self-counted (lifetime 1); the flags are ignored.
template <class T>
class AdjusterClass : public AdjusterClassBase {
 public:
  static rw::AlreadyAddRefed<IAdjusterClass> Create() { return rw::ComObject<AdjusterClass>::Create(); }

  HRESULT CreateAdjuster(std::uint32_t, KEPId id, std::uint32_t eventCode, IAdjuster** out) override {
    if (out == nullptr) return E_POINTER;
    Adjuster* adjuster = MakeAdjuster(id, eventCode);
    adjuster->AddRef();
    *out = adjuster;
    return S_OK;
  }

 protected:
  AdjusterClass() : AdjusterClassBase(T::kTag, T::kClassId) { PostCreated(); }
  ~AdjusterClass() override = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<AdjusterClass, IAdjusterClass>(); }

 private:
  static Adjuster* MakeAdjuster(KEPId id, std::uint32_t eventCode);
};

// Makes adjusters by class id or text form. Its IUnknown operations are left to the object that
// derives from it or owns it. The operations are in their interface order.
struct IAdjusterFactory : IUnknown {
  // E_FAIL for an unknown class id; else S_OK when an adjuster came back, S_FALSE when not.
  virtual HRESULT CreateByClassId(KEPId classId, std::uint32_t flags, KEPId id, std::uint32_t eventCode,
                                  IAdjuster** out) = 0;
  // The tag (case-sensitive) picks the class; the adjuster's event code is its id, and a
  // parameter text, when there is one, goes to its SetParamsText. E_FAIL for an unknown tag;
  // else S_OK or S_FALSE as above.
  virtual HRESULT CreateFromText(KEP::IOVAString* text, std::uint32_t flags, KEPId id, IAdjuster** out) = 0;
  // S_OK, or E_FAIL for a null class or a tag already registered (nothing changes then). A known
  // class id is taken over by the new class.
  virtual HRESULT RegisterClass(IAdjusterClass* adjusterClass) = 0;

 protected:
  ~IAdjusterFactory() = default;
};

class AdjusterFactory : public IAdjusterFactory {
 public:
  // Registers the classes of ADJ::StringAdjuster, ADJ::Int, ADJ::Double, ADJ::Bool and
  // ADJ::NInt, in that order.
  AdjusterFactory();
  AdjusterFactory(const AdjusterFactory&) = delete;
  AdjusterFactory& operator=(const AdjusterFactory&) = delete;
  virtual ~AdjusterFactory() = default;

  HRESULT CreateByClassId(KEPId classId, std::uint32_t flags, KEPId id, std::uint32_t eventCode,
                          IAdjuster** out) override;
  HRESULT CreateFromText(KEP::IOVAString* text, std::uint32_t flags, KEPId id, IAdjuster** out) override;
  HRESULT RegisterClass(IAdjusterClass* adjusterClass) override;

 private:
  std::map<KEP::String, rw::ComPtr<IAdjusterClass>> mByTag;
  std::map<KEPId, rw::ComPtr<IAdjusterClass>> mById;
};
