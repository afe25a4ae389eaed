// The framework's diagnostic text channel: one process-wide narrow text stream over a fixed
// buffer, guarded by the diagnostic-text lock, and the hand-over of finished texts to an optional
// external diagnostics service.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>

#include "kep/string/IOVAString.h"
#include "platform/Com.h"

// The external diagnostics service: an optional outside component found in the process's class
// table under CLSID_DiagnosticsService. Nothing in this program registers it.
struct IDiagnosticsService : IUnknown {
  // {208AFC15-FA70-4745-BD05-7F031F24E2AC}
  static constexpr IID kIid{0x208AFC15, 0xFA70, 0x4745, {0xBD, 0x05, 0x7F, 0x03, 0x1F, 0x24, 0xE2, 0xAC}};
  // Takes one diagnostic text; the service AddRefs it if it keeps it.
  virtual HRESULT PostText(KEP::IOVAString* text) = 0;

 protected:
  ~IDiagnosticsService() = default;
};

// {3A0D5BCC-84A8-4A99-BDF3-DC7A0FC0C1B9}
inline constexpr CLSID CLSID_DiagnosticsService{
    0x3A0D5BCC, 0x84A8, 0x4A99, {0xBD, 0xF3, 0xDC, 0x7A, 0x0F, 0xC0, 0xC1, 0xB9}};

// Finds the diagnostics service once and keeps the pointer without a reference (the registration
// keeps the service alive); null while the service is missing, and a later call looks again.
struct DiagnosticsServiceAccessor {
  static IDiagnosticsService* Get();
};

namespace KEP {

// Size of the diagnostic text buffer. Text written beyond it is dropped and the stream's error
// state set; the text stays terminated.
inline constexpr std::size_t kDiagTextCapacity = 4096;

// The diagnostic-text lock. Hold it from DiagStream() until the text has been handed on.
std::recursive_mutex& DiagTextLock();

// Clears the stream's error state, moves its write position to the start and returns it.
// Writers end their text with a NUL (std::ends).
std::ostream& DiagStream();

// The buffer's text.
const char* DiagText();

// Hands the narrow text (read as ANSI) to the external diagnostics service; nothing when the
// service is missing.
void PostDiagnosticText(const char* text);

}  // namespace KEP
