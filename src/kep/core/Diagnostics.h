// The framework's diagnostic text channel: one process-wide narrow text stream over a fixed
// buffer, guarded by the diagnostic-text lock, and the hand-over of finished texts to an optional
// external diagnostics service.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>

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

}  // namespace KEP
