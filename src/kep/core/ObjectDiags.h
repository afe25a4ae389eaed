// KEPObjectDiags, the diagnostics part of component objects: a diagnostic name, answered through
// IObjInfo, and the created and destroyed events on the framework's debug event source.
#pragma once

#include <cstdint>

#include "kep/string/IOVAString.h"
#include "kep/string/KEPString.h"
#include "platform/Com.h"

// Debug event codes. Only "created" and "destroyed" are posted; the others are defined records
// of the same code space that nothing posts.
inline constexpr std::uint32_t KEP_DEBUG_OBJECT_CREATED = 0x80030000u;
inline constexpr std::uint32_t KEP_DEBUG_RECORD_POINTER_NUMBER = 0x80030001u;
inline constexpr std::uint32_t KEP_DEBUG_RECORD_OBJECT = 0x80030002u;
inline constexpr std::uint32_t KEP_DEBUG_OBJECT_DESTROYED = 0x80030003u;
inline constexpr std::uint32_t KEP_DEBUG_RECORD_TWO_VALUES = 0x80030005u;
inline constexpr std::uint32_t KEP_DEBUG_RECORD_NUMBER_VALUE = 0x80030007u;

// An object's diagnostic information.
struct IObjInfo : IUnknown {
  // {4E6C1E13-CB71-4831-AE3B-141A747A93D2}
  static constexpr IID kIid{0x4E6C1E13, 0xCB71, 0x4831, {0xAE, 0x3B, 0x14, 0x1A, 0x74, 0x7A, 0x93, 0xD2}};
  // The object's diagnostic name with one new reference; S_OK. E_POINTER for null.
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;

 protected:
  ~IObjInfo() = default;
};

namespace KEP {

// Where the debug events go: the framework sets this once its debug event source exists and
// fires each event there; null (the start) means there is no debug event source and nothing is
// posted. During the destroyed event the object is half destroyed: a receiver may call GetName
// but must not AddRef or QueryInterface it. Safe to set and read from any thread.
using DebugEventSink = void (*)(std::uint32_t code, IObjInfo* object);
void SetDebugEventSink(DebugEventSink sink);
DebugEventSink GetDebugEventSink();

}  // namespace KEP

// The diagnostics base of component objects. The component supplies IUnknown; its constructor
// calls PostCreated once the object is complete. Destruction posts the destroyed event.
class KEPObjectDiags : public IObjInfo {
 public:
  KEPObjectDiags(const KEPObjectDiags&) = delete;
  KEPObjectDiags& operator=(const KEPObjectDiags&) = delete;

  // Posts the created event with this object, when there is a debug event source.
  void PostCreated();
  // The name becomes the narrow text read as ANSI.
  void SetName(const char* name);
  const KEP::String& Name() const { return mName; }

  HRESULT GetName(KEP::IOVAString** name) override;

 protected:
  KEPObjectDiags() = default;
  // Posts the destroyed event, when there is a debug event source.
  virtual ~KEPObjectDiags();

 private:
  KEP::String mName;
};
