// A stand-in for the outside diagnostics component that keeps every text posted to it, shared by
// the suites that check what reaches the diagnostics service.
#pragma once

#include <string>
#include <vector>

#include "kep/core/Diagnostics.h"
#include "kep/string/KEPString.h"

namespace rw::test {

// Not reference counted: a test keeps one for the whole process (as a function-level static),
// because the diagnostics accessor keeps its pointer once it has found it.
class RecordingDiagnostics final : public IDiagnosticsService {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IDiagnosticsService::kIid) ? this : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT PostText(KEP::IOVAString* text) override {
    texts.push_back(KEP::String(text).AsNarrow());
    return S_OK;
  }
  std::vector<std::string> texts;
};

}  // namespace rw::test
