// KEPObjectDiags: the diagnostics part of component objects. It gives an object a name and
// announces the object's creation and destruction on the framework's debug event source.
#pragma once

#include <cstdint>

#include "kep/string/KEPString.h"
#include "platform/Com.h"

// Debug events posted on the debug event source; the parameter is the object's IObjInfo.
inline constexpr std::uint32_t kDebugEventObjectCreated = 0x80030000u;
// Defined records that nothing posts.
inline constexpr std::uint32_t kDebugEventRecord1 = 0x80030001u;
inline constexpr std::uint32_t kDebugEventRecord2 = 0x80030002u;
inline constexpr std::uint32_t kDebugEventObjectDestroyed = 0x80030003u;

// The name of a component object, for diagnostics.
struct IObjInfo : IUnknown {
  // {9B4E2C71-5A3D-4F08-B6E1-2C7D8A90F3B4}
  static constexpr IID kIid{0x9B4E2C71, 0x5A3D, 0x4F08, {0xB6, 0xE1, 0x2C, 0x7D, 0x8A, 0x90, 0xF3, 0xB4}};
  // The object's diagnostic name, one new reference; S_OK.
  virtual HRESULT GetName(KEP::IOVAString** name) = 0;

 protected:
  ~IObjInfo() = default;
};

// Base of component objects that take part in the debug events. The most-derived class calls
// PostCreated at the end of its constructor, once the object is complete; the destroyed event is
// posted by this base's destructor. Both post nothing while no debug event source exists.
//
// Observers receive the IObjInfo of the object as the event's parameter. During the destroyed
// event the object is already half destroyed: observers may read its name but must not AddRef or
// query it (that is reported and has no effect).
class KEPObjectDiags : public IObjInfo {
 public:
  KEPObjectDiags(const KEPObjectDiags&) = delete;
  KEPObjectDiags& operator=(const KEPObjectDiags&) = delete;

  HRESULT GetName(KEP::IOVAString** name) override;

  // The name becomes the narrow text converted as ANSI text.
  void SetName(const char* text);
  const KEP::String& Name() const { return mName; }

  // Stand-ins that only run while this base is being constructed or destroyed (the object's own
  // class overrides all three): they report the call and do nothing.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

 protected:
  KEPObjectDiags() = default;
  virtual ~KEPObjectDiags();

  // Posts the created event once; later calls do nothing.
  void PostCreated();

 private:
  KEP::String mName;
  bool mCreatedPosted = false;
};
