// The loopback listener on POSIX sockets.
#include "account/LoopbackListener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
      if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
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

std::string LoopbackListener::Poll(int timeoutMs, const RedirectCheck& check) {
  if (mListenSockets.empty()) return {};
  std::vector<pollfd> entries;
  for (const int fd : mListenSockets) entries.push_back({fd, POLLIN | POLLPRI, 0});
  for (const int client : mClients) entries.push_back({client, POLLIN | POLLPRI, 0});
  if (::poll(entries.data(), entries.size(), timeoutMs) <= 0) return {};

  for (std::size_t i = 0; i < mListenSockets.size(); ++i) {
    if ((entries[i].revents & (POLLIN | POLLPRI)) == 0) continue;
    // Earlier connections stay open, so that a redirect the browser already sent on one of them
    // is still read; only beyond the limit does the oldest go.
    const int client = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (mClients.size() >= kMaxClients) {
      ::close(mClients.front());
      mClients.erase(mClients.begin());
    }
    mClients.push_back(client);
    return {};  // the request is read by a later poll
  }

  std::string result;
  std::vector<int> closed;
  for (std::size_t i = mListenSockets.size(); i < entries.size(); ++i) {
    if ((entries[i].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) == 0) continue;
    char buffer[kReceiveSize];
    const ssize_t count = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
    if (count == 0 || (count < 0 && (entries[i].revents & (POLLHUP | POLLERR)) != 0)) {
      closed.push_back(entries[i].fd);
      continue;
    }
    if (count < 0) continue;
    std::string received(buffer, static_cast<std::size_t>(count));
    const bool redirect =
        received.rfind(kRedirectPrefix, 0) == 0 && result.empty() && (!check || check(received));
    if (redirect) {
      Answer(entries[i].fd, SeeOtherAnswer(mConfirmationPageUrl, mClientId));
      result = std::move(received);
    } else {
      Answer(entries[i].fd, NotFoundAnswer());
    }
  }
  for (const int fd : closed) {
    ::close(fd);
    std::erase(mClients, fd);
  }
  return result;
}

}  // namespace velmora::pass_gate
