// The steps that the functions creating stream components share: catching a failed allocation
// and handing a healthy new stream to the caller.
#pragma once

#include <new>

#include "platform/ComPtr.h"

namespace KEPCore::detail {

// Holds the new stream for the call and hands it out when it is healthy.
template <class Stream, class Interface>
HRESULT HandOut(rw::ComPtr<Stream> stream, HRESULT created, Interface** out) {
  if (FAILED(created)) return created;
  stream.get()->AddRef();
  *out = stream.get();
  return S_OK;
}

// What `make` answers, or E_OUTOFMEMORY when it throws std::bad_alloc.
template <class Make>
HRESULT Guarded(Make make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace KEPCore::detail
