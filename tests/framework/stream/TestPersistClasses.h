// Persistent classes for the stream tests and the fuzz target: a leaf holding one long and a
// container holding object references (which lets a stream describe cycles).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/stream/BinStreamInterfaces.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace rw::test {

// Saves and loads one long. classId can be changed per object so a leaf can be written under
// another class id, and setting saveResult to a failure makes Save return it without writing
// anything.
class LeafObject : public ComObjectRootEx<SingleThreadModel>, public IPersistObject {
 public:
  static constexpr KEPId kClassId = 0x80FF0002u;

  // Reads straight into value, so a failed read leaves value with whatever the stream wrote to it.
  HRESULT Load(IBinInStream* in) override { return in->ReadLong(&value); }
  HRESULT Save(IBinOutStream* out) override {
    if (FAILED(saveResult)) return saveResult;
    return out->WriteLong(value);
  }
  HRESULT GetClassId(KEPId* id) override {
    *id = classId;
    return S_OK;
  }

  std::int32_t value = 0;
  KEPId classId = kClassId;
  HRESULT saveResult = S_OK;

 protected:
  ~LeafObject() = default;
  static auto InterfaceMap() { return InterfaceMapOf<LeafObject, IPersistObject>(); }
};

// The value of an object the stream made as a leaf.
inline std::int32_t LeafValueOf(IPersistObject* object) { return static_cast<LeafObject*>(object)->value; }

class ContainerObject : public ComObjectRootEx<SingleThreadModel>, public IPersistObject {
 public:
  static constexpr KEPId kClassId = 0x80FF0001u;

  // A count, then that many object references.
  HRESULT Load(IBinInStream* in) override {
    // A negative count is rejected before the loop, so no negative number of children is ever
    // attempted.
    std::int32_t count = 0;
    HRESULT hr = in->ReadLong(&count);
    if (FAILED(hr)) return hr;
    if (count < 0) return E_FAIL;
    for (std::int32_t i = 0; i < count; ++i) {
      ComPtr<IPersistObject> child;
      // Each child is read as a reference, so repeated or cyclic references resolve to objects the
      // stream has already made.
      hr = in->ReadObjectRef(GetterAddRefs(child));
      // Stops at the first failed reference, keeping the children read so far.
      if (FAILED(hr)) return hr;
      children.push_back(child);
    }
    return S_OK;
  }
  HRESULT Save(IBinOutStream* out) override {
    // The individual write results are ignored; the stream status returned at the end reports any
    // write that failed.
    out->WriteLong(static_cast<std::int32_t>(children.size()));
    for (const ComPtr<IPersistObject>& child : children) out->WriteObjectRef(child.get());
    return out->GetStatus();
  }
  HRESULT GetClassId(KEPId* id) override {
    *id = kClassId;
    return S_OK;
  }

  std::vector<ComPtr<IPersistObject>> children;

 protected:
  ~ContainerObject() = default;
  static auto InterfaceMap() { return InterfaceMapOf<ContainerObject, IPersistObject>(); }
};

// A registered class whose objects never load.
class FailingObject : public ComObjectRootEx<SingleThreadModel>, public IPersistObject {
 public:
  static constexpr KEPId kClassId = 0x80FF0003u;

  // Load always fails while Save writes 99, so a stream can hold an object of this class that will
  // never read back.
  HRESULT Load(IBinInStream*) override { return E_FAIL; }
  HRESULT Save(IBinOutStream* out) override { return out->WriteLong(99); }
  HRESULT GetClassId(KEPId* id) override {
    *id = kClassId;
    return S_OK;
  }

 protected:
  ~FailingObject() = default;
  static auto InterfaceMap() { return InterfaceMapOf<FailingObject, IPersistObject>(); }
};

// Sets classId as well as value, so a test can build a leaf that saves under an unregistered or
// foreign class id.
inline ComPtr<ComObject<LeafObject>> MakeLeaf(std::int32_t value, KEPId classId = LeafObject::kClassId) {
  ComPtr<ComObject<LeafObject>> leaf = ComObject<LeafObject>::Create();
  leaf->value = value;
  leaf->classId = classId;
  return leaf;
}

}  // namespace rw::test
