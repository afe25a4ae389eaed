// What the streams ask of the framework's object factory: creating an object of a class from a
// stream, and the category name of a persistable class for the object directory.
#pragma once

#include <cstdint>

#include "framework/stream/BinStreamInterfaces.h"
#include "kep/string/KEPString.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// The framework's object factory as a stream holds it; null while no framework runs.
rw::ComPtr<IUnknown> StreamObjectFactory();

// Creates an object of the class from `stream` through `factory`; E_FAIL without a factory.
HRESULT CreateStreamedObject(IUnknown* factory, KEPId classId, IBinInStream* stream, IPersistObject** out);

// The factory's category index and name of a class that has a persistable class object; false
// when the class has none (or there is no factory).
bool PersistCategoryOf(IUnknown* factory, KEPId classId, std::int32_t* category, KEP::String* name);

}  // namespace KEPCore
