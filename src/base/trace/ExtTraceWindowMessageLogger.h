// The client side of the trace window: sends each enabled record to an outside program that
// listens on a per-user Unix-domain socket.
#pragma once

#include <array>
#include <string>

#include "base/sys/CriticalSection.h"

namespace tv::tracesys {

// One message is the group path, "! ", the text and a terminating NUL byte, sent as one
// sequenced packet. Path and text are written with the escapes of the log files (WriteLineSafe,
// TraceLineText.h), so that a message holds no line break, control character, bidirectional
// format character or byte that is not UTF-8, and no NUL before its end. The socket is
// "mynamedpipe" in $XDG_RUNTIME_DIR; without that folder no connection is tried. The peer must run
// as our own user. Sends never block and never raise SIGPIPE: a message that the peer cannot take
// at once is dropped.
class ExtTraceWindowMessageLogger {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  ExtTraceWindowMessageLogger() = default;
  virtual ~ExtTraceWindowMessageLogger();
  ExtTraceWindowMessageLogger(const ExtTraceWindowMessageLogger&) = delete;
  ExtTraceWindowMessageLogger& operator=(const ExtTraceWindowMessageLogger&) = delete;

  // Connects when not connected (one attempt per message), then sends the message. A path and
  // text that do not fit the buffer are cut to fit, before the first escape or character that
  // does not fit whole.
  virtual void Output(const std::string& groupPath, const std::string& text);

  // The socket path for this user, or empty when $XDG_RUNTIME_DIR is not set.
  static std::string SocketPath();

 private:
  void Connect();

  int mHandle = -1;
  std::array<char, kBufferSize> mBuffer{};
  sys::CriticalSection mLock;
  bool mTried = false;
};

}  // namespace tv::tracesys
