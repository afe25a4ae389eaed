// The object registry that file streams carry: objects held under 32-bit ids.
#pragma once

#include <cstdint>
#include <map>

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/core/ObjectDiags.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// A single-threaded COM object that exposes IObjectMap. It keeps registered objects in an ordered
// map keyed by their 32-bit ids.
class StreamObjectMap : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IObjectMap, public KEPObjectDiags {
 public:
  static constexpr KEPId kClassId = 0x8000001Cu;

  HRESULT Register(std::uint32_t id, IUnknown* object) override;
  HRESULT Lookup(std::uint32_t id, IUnknown** object) override;
  HRESULT Clear() override;

 protected:
  // Protected, so outside code can neither construct nor delete the map directly.
  StreamObjectMap() { PostCreated(); }
  ~StreamObjectMap() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<StreamObjectMap, IObjectMap>(); }

 private:
  // Each entry holds a ComPtr to its object until Clear runs or the map is destroyed.
  std::map<std::uint32_t, rw::ComPtr<IUnknown>> mObjects;
};

}  // namespace KEPCore
