// KEP::ObjectDomain: a two-way table between objects and small integer ids, with which a
// document names its objects. Ids are handed out from 0 upwards and never reused.
#pragma once

#include <cstdint>
#include <map>

#include "platform/Com.h"

struct IKEPObjectDomain : IUnknown {
  // {2D6A41C8-5B0E-4F3A-8E71-0C94D2B7A615}
  static constexpr IID kIid{0x2D6A41C8, 0x5B0E, 0x4F3A, {0x8E, 0x71, 0x0C, 0x94, 0xD2, 0xB7, 0xA6, 0x15}};
  // The new id of the object (no reference is held). An object already in the domain is a
  // caller error: reported, and its existing id is answered.
  virtual std::uint32_t Add(IUnknown* object) = 0;
  // Forgets the object. One that is not in the domain is a caller error: reported, E_INVALIDARG.
  virtual HRESULT Remove(IUnknown* object) = 0;
  // The object of the id without a new reference, null when the id is unknown.
  virtual IUnknown* Find(std::uint32_t id) = 0;

 protected:
  ~IKEPObjectDomain() = default;
};

namespace KEP {

// Implements IKEPObjectDomain as a base of its owner, whose QueryInterface, AddRef and Release it
// uses. Objects are keyed by the pointer given to Add.
class ObjectDomain : public IKEPObjectDomain {
 public:
  std::uint32_t Add(IUnknown* object) override;
  HRESULT Remove(IUnknown* object) override;
  IUnknown* Find(std::uint32_t id) override;

 protected:
  ObjectDomain() = default;
  ~ObjectDomain() = default;

 private:
  std::uint32_t mNextId = 0;
  std::map<std::uint32_t, IUnknown*> mMap;
  std::map<IUnknown*, std::uint32_t> mReverseMap;
};

}  // namespace KEP
