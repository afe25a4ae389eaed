// Drives an input stream with a sequence of reads chosen by the stream's own bytes, until an
// error or a bound on the steps: how the hostile-stream tests and the fuzz target read streams.
#pragma once

#include <cstdint>

#include "framework/stream/BinStreamInterfaces.h"
#include "framework/typed/TypedValue.h"
#include "kep/string/KEPString.h"
#include "platform/ComPtr.h"

namespace rw::test {

// Runs at most `maxSteps` reads; answers the number of reads that succeeded.
inline int ExerciseStream(IBinInStream& in, int maxSteps = 4096) {
  int succeeded = 0;
  for (int step = 0; step < maxSteps && in.GetStatus() == S_OK; ++step) {
    std::int8_t op = 0;
    if (FAILED(in.ReadByte(&op))) break;
    HRESULT hr = E_FAIL;
    switch (static_cast<std::uint8_t>(op) % 9) {
      case 0: {
        std::int32_t value = 0;
        hr = in.ReadLong(&value);
        break;
      }
      case 1: {
        KEP::String text;
        hr = in.ReadString(&text);
        break;
      }
      case 2: {
        std::uint16_t id = 0;
        hr = in.ReadDynamicId(&id);
        break;
      }
      case 3: {
        KEPId id = 0;
        hr = in.ReadKEPId(&id);
        break;
      }
      case 4: {
        ComPtr<IPersistObject> object;
        hr = in.ReadObject(GetterAddRefs(object));
        break;
      }
      case 5: {
        ComPtr<IPersistObject> object;
        hr = in.ReadObjectRef(GetterAddRefs(object));
        break;
      }
      case 6: {
        KEP::TypedValue value;
        hr = value.Load(in);
        break;
      }
      case 7: {
        std::uint8_t bytes[16];
        hr = in.ReadBytes(bytes, sizeof bytes);
        break;
      }
      default: {
        double value = 0;
        hr = in.ReadDouble(&value);
        break;
      }
    }
    if (SUCCEEDED(hr)) ++succeeded;
  }
  return succeeded;
}

}  // namespace rw::test
