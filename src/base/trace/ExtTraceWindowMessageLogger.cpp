// The trace-window client on a Unix-domain socket.
#include "base/trace/ExtTraceWindowMessageLogger.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/trace/TraceLineText.h"

namespace tv::tracesys {

namespace {

// Whether the process at the other end of the socket runs as our user.
bool PeerIsOurUser(int handle) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == getuid();
}

}  // namespace

ExtTraceWindowMessageLogger::~ExtTraceWindowMessageLogger() {
  if (mHandle >= 0) close(mHandle);
}

std::string ExtTraceWindowMessageLogger::SocketPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || !*runtimeDir) return {};
  return std::string(runtimeDir) + "/mynamedpipe";
}

void ExtTraceWindowMessageLogger::Connect() {
  mTried = true;
  const std::string path = SocketPath();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int handle = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) return;
  if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !PeerIsOurUser(handle)) {
    close(handle);
    return;
  }
  mHandle = handle;
}

void ExtTraceWindowMessageLogger::Output(const std::string& groupPath, const std::string& text) {
  std::lock_guard lock(mLock);
  if (mHandle < 0) Connect();
  if (mHandle < 0) return;

  // path, "! ", text and NUL, cut to the buffer; path and text with the escapes of the log files,
  // so that one message is one line there too.
  std::size_t length = 0;
  const std::size_t room = kBufferSize - 1;
  if (PutLineSafe(groupPath, mBuffer.data(), room, length) &&
      PutLineSafe("! ", mBuffer.data() + length, room - length, length)) {
    PutLineSafe(text, mBuffer.data() + length, room - length, length);
  }
  mBuffer[length] = '\0';
  // A peer that does not keep up or has gone away loses the message; nothing waits or signals.
  const ssize_t sent = send(mHandle, mBuffer.data(), length + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
}

}  // namespace tv::tracesys
