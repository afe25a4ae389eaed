// The streams' link to the object factory. Until the framework's object factory is built in,
// no object can be created from a stream and no class has a category name.
#include "framework/stream/StreamFactory.h"

namespace KEPCore {

rw::ComPtr<IUnknown> StreamObjectFactory() { return nullptr; }

HRESULT CreateStreamedObject(IUnknown*, KEPId, IBinInStream*, IPersistObject** out) {
  *out = nullptr;
  return E_FAIL;
}

bool PersistCategoryOf(IUnknown*, KEPId, std::int32_t*, KEP::String*) { return false; }

}  // namespace KEPCore
