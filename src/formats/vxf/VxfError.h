// The error that the VXF readers throw when they refuse an element.
#pragma once

#include <string>
#include <utility>

namespace kel {

// The import's error texts: what a handler for text exceptions shows as the fixture's result.
inline constexpr const char* kVxfAssertFailed = "ASSERT failed";
inline constexpr const char* kVxfCellOutOfRange = "Cell out of range error";
inline constexpr const char* kVxfColourNotFound = "Colour not found";

// A refused VXF element. The importers catch the converter's failures as text exceptions
// (`const std::string&`), so this error IS that text ("ASSERT failed" unless told otherwise); it
// also keeps, for logs and tests, the reason the element was refused.
class XVxfRead : public std::string {
 public:
  explicit XVxfRead(std::string reason, const char* text = kVxfAssertFailed)
      : std::string(text), mReason(std::move(reason)) {}

  // Why the element was refused, e.g. "Channel \"Dimmer\": Type \"16bitmsb\" is not ...".
  const std::string& Reason() const { return mReason; }

 private:
  std::string mReason;
};

// Throws XVxfRead with the text "ASSERT failed" and the reason.
[[noreturn]] void ThrowVxfError(std::string reason);

}  // namespace kel
