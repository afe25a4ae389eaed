// The object services: the framework's registry of live objects by id, and the owner of the
// framework's debug event source with the object-info container attached to it.
#pragma once

#include <cstdint>
#include <map>

#include "base/util/Array.h"
#include "kep/events/BroadCastSubject.h"
#include "kep/string/KEPString.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

// Enumerates objects.
struct IEnumObjects : IUnknown {
  // {1820556A-8529-466F-90C2-7BC916DA3F34}
  static constexpr IID kIid{0x1820556A, 0x8529, 0x466F, {0x90, 0xC2, 0x7B, 0xC9, 0x16, 0xDA, 0x3F, 0x34}};
  // Up to `count` objects, each AddRef'd; `fetched` (may be null) receives the number handed
  // out. S_OK when `count` were handed out, S_FALSE when fewer. E_POINTER for a null array.
  virtual HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) = 0;
  // S_OK when `count` records were skipped, S_FALSE when the end came first.
  virtual HRESULT Skip(ULONG count) = 0;
  // E_NOTIMPL: make a new enumerator instead.
  virtual HRESULT Reset() = 0;
  // A new enumerator at the same position, one reference.
  virtual HRESULT Clone(IEnumObjects** out) = 0;

 protected:
  ~IEnumObjects() = default;
};

struct IObjectServices : IUnknown {
  // {36F096B8-BC39-4E82-A299-4A8F08ECD364}
  static constexpr IID kIid{0x36F096B8, 0xBC39, 0x4E82, {0xA2, 0x99, 0x4A, 0x8F, 0x08, 0xEC, 0xD3, 0x64}};
  // A new enumerator over the object-info container's records; S_OK.
  virtual HRESULT EnumObjects(IEnumObjects** out) = 0;
  // The debug event source, AddRef'd; S_OK.
  virtual HRESULT GetEventSource(ISubject** out) = 0;
  // No effect; S_OK.
  virtual HRESULT Reserved() = 0;
  // AddRef and Release once the object of every record, in order; S_OK.
  virtual HRESULT TouchObjects() = 0;
  // Records the object under the next id (1, 2, 3 ...; never reused) and writes the id out. An
  // object registered already keeps its id, which is written out. E_POINTER for null.
  virtual HRESULT Register(IUnknown* object, std::uint32_t* id) = 0;
  // Removes the object's entries; S_OK also when it was not registered.
  virtual HRESULT Unregister(IUnknown* object) = 0;
  // The object registered under the id, AddRef'd; E_FAIL when the id is unknown.
  virtual HRESULT Lookup(std::uint32_t id, IUnknown** object) = 0;
  virtual HRESULT Unimplemented1() = 0;  // E_NOTIMPL
  virtual HRESULT Unimplemented2() = 0;  // E_NOTIMPL

 protected:
  ~IObjectServices() = default;
};

namespace KEPCore {

// The observer attached first to the debug event source: subscribes to the debug events and
// keeps a list of object records {object (no reference), name}. It records nothing from the
// notifications themselves; the records are its array's to fill.
class CObjInfoContainer : public rw::ComObjectRootEx<rw::MultiThreadModel>, public IObserver {
 public:
  struct ObjectRecord {
    IUnknown* object;
    KEP::String name;
  };

  // Subscribes to the debug events 0x80030000 to 0x80030003, cookie 0; S_OK.
  HRESULT OnAttach(ISubject* subject) override;
  HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie,
                   std::int64_t parameter) override;

  void AddRecord(IUnknown* object, const KEP::String& name);
  // Removes the first record of the object; false when there is none.
  bool RemoveRecord(IUnknown* object);
  std::uint32_t RecordCount() const;
  // The object of record i, null when i is past the records.
  IUnknown* ObjectAt(std::uint32_t i) const;

 protected:
  CObjInfoContainer() = default;
  ~CObjInfoContainer() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CObjInfoContainer, IObserver>(); }

 private:
  utl::Array<ObjectRecord> mRecords{32, 32};
};

// The object services part of the framework. Its IUnknown operations are those of its owner.
// The id tables are guarded by the framework lock.
class ObjectServices final : public IObjectServices, public BroadCastSubject {
 public:
  // Makes the container and attaches it to the debug event source.
  explicit ObjectServices(IUnknown* owner);
  // Detaches the container, then frees the tables (registered objects hold no reference).
  ~ObjectServices() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return mOwner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return mOwner->AddRef(); }
  ULONG Release() override { return mOwner->Release(); }

  HRESULT EnumObjects(IEnumObjects** out) override;
  HRESULT GetEventSource(ISubject** out) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT TouchObjects() override;
  HRESULT Register(IUnknown* object, std::uint32_t* id) override;
  HRESULT Unregister(IUnknown* object) override;
  HRESULT Lookup(std::uint32_t id, IUnknown** object) override;
  HRESULT Unimplemented1() override { return E_NOTIMPL; }
  HRESULT Unimplemented2() override { return E_NOTIMPL; }

  // The debug event source.
  ISubject* EventSource() { return static_cast<BroadCastSubject*>(this); }
  CObjInfoContainer* Container() const { return mContainer.get(); }

 private:
  IUnknown* mOwner;
  rw::ComPtr<CObjInfoContainer> mContainer;
  std::map<std::uint32_t, IUnknown*> mLookupById;
  std::map<IUnknown*, std::uint32_t> mLookupByObject;
  std::uint32_t mNextId = 1;
};

}  // namespace KEPCore
