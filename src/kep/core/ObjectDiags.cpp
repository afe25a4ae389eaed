// The diagnostics part of component objects.
#include "kep/core/ObjectDiags.h"

#include <atomic>

namespace KEP {

namespace {
// The release store pairs with the acquire load, so a thread that loads the sink sees what the
// setter wrote before storing it.
std::atomic<DebugEventSink> gDebugEventSink{nullptr};
}  // namespace

void SetDebugEventSink(DebugEventSink sink) { gDebugEventSink.store(sink, std::memory_order_release); }

DebugEventSink GetDebugEventSink() { return gDebugEventSink.load(std::memory_order_acquire); }

}  // namespace KEP

void KEPObjectDiags::PostCreated() {
  // The sink is read once into a local, so a concurrent change cannot turn it null between the
  // test and the call.
  if (KEP::DebugEventSink sink = KEP::GetDebugEventSink()) sink(KEP_DEBUG_OBJECT_CREATED, this);
}

KEPObjectDiags::~KEPObjectDiags() {
  // This runs in the base destructor, after the derived parts are gone.
  if (KEP::DebugEventSink sink = KEP::GetDebugEventSink()) sink(KEP_DEBUG_OBJECT_DESTROYED, this);
}

void KEPObjectDiags::SetName(const char* name) { mName = name; }

HRESULT KEPObjectDiags::GetName(KEP::IOVAString** name) {
  if (!name) return E_POINTER;
  *name = mName.GetInterface();
  return S_OK;
}
