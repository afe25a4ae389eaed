// The loopback listener on POSIX sockets.
#include "account/LoopbackListener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::pass_gate {

namespace {

constexpr const char* kRedirectPrefix = "GET /authorise?code=";
constexpr std::size_t kReceiveSize = 4096;

void SetPort(sockaddr* address, int port) {
  if (address->sa_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(static_cast<std::uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(static_cast<std::uint16_t>(port));
}

}  // namespace

LoopbackListener::LoopbackListener(std::string clientId, std::string confirmationPageUrl, int firstPort,
                                   int lastPort)
    : mClientId(std::move(clientId)), mConfirmationPageUrl(std::move(confirmationPageUrl)) {
  Start(firstPort, lastPort);
}

LoopbackListener::~LoopbackListener() { Close(); }

void LoopbackListener::Start(int firstPort, int lastPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Without AI_PASSIVE and without a host name the lookup gives the loopback addresses only.
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(nullptr, "0", &hints, &addresses) != 0) return;
  // The browser reaches "localhost" on whichever loopback address the system names first, so the
  // port is taken on every loopback address this system offers (an address family the system
  // lacks is skipped); a port that is busy on any of them is passed over.
  for (int port = firstPort; port <= lastPort && mPort < 0; ++port) {
    std::vector<int> bound;
    bool busy = false;
    for (addrinfo* address = addresses; address != nullptr && !busy; address = address->ai_next) {
      const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
      if (fd < 0) continue;
      if (address->ai_family == AF_INET6) {
        const int only = 1;  // the IPv4 loopback gets its own socket
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      }
      SetPort(address->ai_addr, port);
      if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
        bound.push_back(fd);
        continue;
      }
      busy = errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT;
      ::close(fd);
    }
    if (busy || bound.empty()) {
      for (const int fd : bound) ::close(fd);
      continue;
    }
    mListenSockets = std::move(bound);
    mPort = port;
  }
  ::freeaddrinfo(addresses);
}

void LoopbackListener::Close() {
  for (const int client : mClients) ::close(client);
  mClients.clear();
  for (const int fd : mListenSockets) ::close(fd);
  mListenSockets.clear();
}

std::string LoopbackListener::SeeOtherAnswer(const std::string& confirmationPageUrl,
                                             const std::string& clientId) {
  const std::string page = "<html>\n<head>\n<title>See Other</title>\n</head>\n<body>\n</body>\n</html>";
  return "HTTP/1.1 303 See Other\r\nLocation: " + confirmationPageUrl +
         "?result=granted&client_id=" + clientId +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
}

std::string LoopbackListener::NotFoundAnswer() { return "HTTP/1.1 404 Not Found\r\n\r\n"; }

void LoopbackListener::Answer(int socket, const std::string& answer) {
  std::size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t count = ::send(socket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;  // a failed send ends the sending; the browser is gone
    sent += static_cast<std::size_t>(count);
  }
}

bool LoopbackListener::AcceptBatch() {
  bool more = false;
  for (const int listenSocket : mListenSockets) {
    std::size_t taken = 0;
    for (; taken < kAcceptBatch; ++taken) {
      const int client = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;
      mClients.push_back(client);
    }
    more = more || taken == kAcceptBatch;
  }
  return more;
}

std::vector<int> LoopbackListener::ReadReadyClients(const RedirectCheck& check, std::string& result) {
  std::vector<pollfd> entries;
  for (const int client : mClients) entries.push_back({client, POLLIN | POLLPRI, 0});
  std::vector<int> spoke;
  if (entries.empty() || ::poll(entries.data(), entries.size(), 0) <= 0) return spoke;
  std::vector<int> closed;
  for (const pollfd& entry : entries) {
    if ((entry.revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) == 0) continue;
    char buffer[kReceiveSize];
    const ssize_t count = ::recv(entry.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count == 0 || (count < 0 && (entry.revents & (POLLHUP | POLLERR)) != 0)) {
      closed.push_back(entry.fd);
      continue;
    }
    if (count < 0) continue;
    spoke.push_back(entry.fd);
    std::string received(buffer, static_cast<std::size_t>(count));
    const bool redirect =
        received.rfind(kRedirectPrefix, 0) == 0 && result.empty() && (!check || check(received));
    if (redirect) {
      Answer(entry.fd, SeeOtherAnswer(mConfirmationPageUrl, mClientId));
      result = std::move(received);
    } else {
      Answer(entry.fd, NotFoundAnswer());
    }
  }
  for (const int fd : closed) {
    ::close(fd);
    std::erase(mClients, fd);
  }
  return spoke;
}

std::string LoopbackListener::Poll(int timeoutMs, const RedirectCheck& check) {
  if (mListenSockets.empty()) return {};
  std::vector<pollfd> entries;
  for (const int fd : mListenSockets) entries.push_back({fd, POLLIN | POLLPRI, 0});
  for (const int client : mClients) entries.push_back({client, POLLIN | POLLPRI, 0});
  if (::poll(entries.data(), entries.size(), timeoutMs) <= 0) return {};

  // Every connection waiting in the backlog is taken (a batch at a time, so that few sockets are
  // open at once), and every client that has sent something is read and answered in this pass,
  // oldest first: a flood of connections cannot keep the browser's waiting behind it.
  std::string result;
  for (std::size_t round = 0; round < kMaxAcceptRounds; ++round) {
    const bool backlogLeft = AcceptBatch();
    TrimClients(ReadReadyClients(check, result));
    if (!backlogLeft) break;
  }
  return result;
}

void LoopbackListener::TrimClients(const std::vector<int>& spoke) {
  // Beyond the limit the oldest connections that sent nothing in this pass go first, then the
  // oldest of the rest.
  const auto drop = [&](bool idleOnly) {
    for (auto it = mClients.begin(); it != mClients.end() && mClients.size() > kMaxClients;) {
      if (idleOnly && std::find(spoke.begin(), spoke.end(), *it) != spoke.end()) {
        ++it;
        continue;
      }
      ::close(*it);
      it = mClients.erase(it);
    }
  };
  drop(true);
  drop(false);
}

}  // namespace velmora::pass_gate
