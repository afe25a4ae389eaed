// The diagnostics part of component objects.
#include "kep/framework/ObjectDiags.h"

#include "kep/framework/Framework.h"
#include "platform/Assert.h"

namespace {

// Passes the object's address as the 64-bit event parameter.
void PostDebugEvent(std::uint32_t event, IObjInfo* object) {
  ISubject* source = DebugEventSourceAccessor::Get();
  if (source == nullptr) return;
  source->Fire(event, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object)));
}

}  // namespace

// This runs after the most-derived destructor has finished, so virtual calls that observers make
// on the object reach this base's QueryInterface, AddRef and Release, which only report the call.
KEPObjectDiags::~KEPObjectDiags() { PostDebugEvent(kDebugEventObjectDestroyed, this); }

void KEPObjectDiags::PostCreated() {
  // The flag limits the created event to one per object, even if more than one constructor in the
  // chain calls this.
  if (mCreatedPosted) return;
  mCreatedPosted = true;
  PostDebugEvent(kDebugEventObjectCreated, this);
}

HRESULT KEPObjectDiags::GetName(KEP::IOVAString** name) {
  if (name == nullptr) return E_POINTER;
  *name = mName.GetInterface();
  return S_OK;
}

void KEPObjectDiags::SetName(const char* text) { mName = KEP::String(text); }

HRESULT KEPObjectDiags::QueryInterface(REFIID, void** ppv) {
  RW_ASSERT_MSG(false, "QueryInterface of an object under construction or destruction");
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG KEPObjectDiags::AddRef() {
  RW_ASSERT_MSG(false, "AddRef of an object under construction or destruction");
  return 1;
}

ULONG KEPObjectDiags::Release() {
  RW_ASSERT_MSG(false, "Release of an object under construction or destruction");
  return 1;
}
