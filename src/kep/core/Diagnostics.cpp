// The diagnostic text channel.
#include "kep/core/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <streambuf>

#include "kep/string/KEPString.h"
#include "platform/ClassTable.h"

namespace KEP {

namespace {

// A stream buffer over a fixed array that never grows. One extra byte past the writable area
// always holds a NUL, so the text is terminated even when a writer overflows it or forgets its
// own terminator.
class FixedTextBuffer : public std::streambuf {
 public:
  FixedTextBuffer() { Restart(); }
  // Empties the text and moves the write position to the start.
  void Restart() {
    std::fill(mText, mText + kDiagTextCapacity, '\0');
    setp(mText, mText + kDiagTextCapacity);
  }
  const char* Text() const { return mText; }

 private:
  char mText[kDiagTextCapacity + 1] = {};
};

struct DiagChannel {
  std::recursive_mutex lock;
  FixedTextBuffer buffer;
  std::ostream stream{&buffer};
};

std::atomic<IDiagnosticsService*> gDiagnosticsService{nullptr};

DiagChannel& Channel() {
  static DiagChannel channel;
  return channel;
}

}  // namespace

std::recursive_mutex& DiagTextLock() { return Channel().lock; }

std::ostream& DiagStream() {
  DiagChannel& channel = Channel();
  channel.stream.clear();
  channel.buffer.Restart();
  return channel.stream;
}

const char* DiagText() { return Channel().buffer.Text(); }

void PostDiagnosticText(const char* text) {
  IDiagnosticsService* service = DiagnosticsServiceAccessor::Get();
  if (!service) return;
  const String diagnostic(text);
  IOVAString* shared = diagnostic.GetInterface();
  service->PostText(shared);
  shared->Release();
}

}  // namespace KEP

IDiagnosticsService* DiagnosticsServiceAccessor::Get() {
  IDiagnosticsService* service = KEP::gDiagnosticsService.load(std::memory_order_acquire);
  if (service) return service;
  void* found = nullptr;
  if (FAILED(CoGetClassObject(CLSID_DiagnosticsService, CLSCTX_ALL, nullptr, IDiagnosticsService::kIid,
                              &found)) ||
      !found) {
    return nullptr;
  }
  service = static_cast<IDiagnosticsService*>(found);
  service->Release();
  KEP::gDiagnosticsService.store(service, std::memory_order_release);
  return service;
}
