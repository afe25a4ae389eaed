// The stream class objects through which every other part of the program creates binary
// streams: BinInStreamClass (class id 0x80000008) and BinOutStreamClass (0x80000009), registered
// with the framework's core classes, and their cached accessors.
#pragma once

#include <cstdint>

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/Framework.h"
#include "kep/string/KEPString.h"

// Creates input streams. A failed creation answers its error with a null stream (see
// KEPCore::CreateInStreamOnMemory).
struct IBinInStreamClass : IKEPClassObject {
  // {728E63BA-E12E-4109-A34E-7E1AA61B3725}
  static constexpr IID kIid{0x728E63BA, 0xE12E, 0x4109, {0xA3, 0x4E, 0x7E, 0x1A, 0xA6, 0x1B, 0x37, 0x25}};

  // Reserved; E_FAIL.
  virtual HRESULT Reserved() = 0;
  // A stream over the stream element `name` of `storage` (an IStorage), holding `registry` (may be
  // null); see KEPCore::CreateInStreamOnStorageElement for the errors.
  virtual HRESULT CreateOnStorageElement(IObjectMap* registry, IUnknown* storage, const KEP::String& name,
                                         IBinInStream** out) = 0;
  // A stream over the caller's bytes, read in place (they must outlive the stream); an empty
  // growable buffer when `data` is null.
  virtual HRESULT CreateOnMemory(const void* data, std::uint32_t length, IBinInStream** out) = 0;
  // A stream over a file; the stream holds `registry` (may be null).
  virtual HRESULT CreateOnFile(IObjectMap* registry, const KEP::String& path, IBinInStream** out) = 0;

 protected:
  ~IBinInStreamClass() = default;
};

// Creates output streams.
struct IBinOutStreamClass : IKEPClassObject {
  // {801309EF-7D00-46F3-A5EF-D5DC2B516EA6}
  static constexpr IID kIid{0x801309EF, 0x7D00, 0x46F3, {0xA5, 0xEF, 0xD5, 0xDC, 0x2B, 0x51, 0x6E, 0xA6}};

  // Reserved; E_FAIL.
  virtual HRESULT Reserved() = 0;
  // A stream that replaces the stream element `name` of `storage` (an IStorage) when it is
  // released; see KEPCore::CreateOutStreamOnStorageElement for the errors.
  virtual HRESULT CreateOnStorageElement(IUnknown* storage, const KEP::String& name, IBinOutStream** out) = 0;
  // A stream on a growable memory buffer.
  virtual HRESULT CreateInMemory(std::uint32_t initialSize, IBinOutStream** out) = 0;
  // A stream on a view of the caller's bytes, which has no room for writing: E_FAIL.
  virtual HRESULT CreateOnBuffer(void* data, std::uint32_t length, IBinOutStream** out) = 0;
  // Makes nothing; S_OK.
  virtual HRESULT NoOperation() = 0;
  // A stream that replaces the file once it has finished without error.
  virtual HRESULT CreateOnFile(const KEP::String& path, IBinOutStream** out) = 0;

 protected:
  ~IBinOutStreamClass() = default;
};

namespace KEPCore {

class BinInStreamClass : public KEPClassObjectBase<IBinInStreamClass> {
 public:
  static constexpr KEPId kClassId = 0x80000008u;

  HRESULT Reserved() override { return E_FAIL; }
  HRESULT CreateOnStorageElement(IObjectMap* registry, IUnknown* storage, const KEP::String& name,
                                 IBinInStream** out) override;
  HRESULT CreateOnMemory(const void* data, std::uint32_t length, IBinInStream** out) override;
  HRESULT CreateOnFile(IObjectMap* registry, const KEP::String& path, IBinInStream** out) override;

 protected:
  BinInStreamClass() : KEPClassObjectBase<IBinInStreamClass>(kClassId, KEP::String("BinInStreamClass")) {}
  ~BinInStreamClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<BinInStreamClass, IBinInStreamClass>(); }
};

class BinOutStreamClass : public KEPClassObjectBase<IBinOutStreamClass> {
 public:
  static constexpr KEPId kClassId = 0x80000009u;

  HRESULT Reserved() override { return E_FAIL; }
  HRESULT CreateOnStorageElement(IUnknown* storage, const KEP::String& name, IBinOutStream** out) override;
  HRESULT CreateInMemory(std::uint32_t initialSize, IBinOutStream** out) override;
  HRESULT CreateOnBuffer(void* data, std::uint32_t length, IBinOutStream** out) override;
  HRESULT NoOperation() override { return S_OK; }
  HRESULT CreateOnFile(const KEP::String& path, IBinOutStream** out) override;

 protected:
  BinOutStreamClass() : KEPClassObjectBase<IBinOutStreamClass>(kClassId, KEP::String("BinOutStreamClass")) {}
  ~BinOutStreamClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<BinOutStreamClass, IBinOutStreamClass>(); }
};

}  // namespace KEPCore

// The stream class objects as the framework's object factory holds them; null while no framework
// runs. No reference is added.
using BinInStreamClassAccessor = KEPCore::CachedAccessor<
    IBinInStreamClass, &KEPCore::LookupFactoryClass<IBinInStreamClass, KEPCore::BinInStreamClass::kClassId>>;
using BinOutStreamClassAccessor = KEPCore::CachedAccessor<
    IBinOutStreamClass,
    &KEPCore::LookupFactoryClass<IBinOutStreamClass, KEPCore::BinOutStreamClass::kClassId>>;
