// The loopback listener on POSIX sockets.
#include "account/LoopbackListener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  for (addrinfo* address = addresses; address != nullptr && mPort < 0; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    for (int port = firstPort; port <= lastPort; ++port) {
      SetPort(address->ai_addr, port);
      if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0) {
        mPort = port;
        break;
      }
    }
    if (mPort < 0) {
      ::close(fd);
      continue;
    }
    mListenSocket = fd;
  }
  ::freeaddrinfo(addresses);
  if (mListenSocket >= 0 && ::listen(mListenSocket, SOMAXCONN) != 0) {
    ::close(mListenSocket);
    mListenSocket = -1;
    mPort = -1;
  }
}

void LoopbackListener::Close() {
  for (const int client : mClients) ::close(client);
  mClients.clear();
  if (mListenSocket >= 0) ::close(mListenSocket);
  mListenSocket = -1;
}

std::string LoopbackListener::SeeOtherAnswer(const std::string& confirmationPageUrl, const std::string& clientId) {
  const std::string page = "<html>\n<head>\n<title>See Other</title>\n</head>\n<body>\n</body>\n</html>";
  return "HTTP/1.1 303 See Other\r\nLocation: " + confirmationPageUrl + "?result=granted&client_id=" + clientId +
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
  if (mListenSocket < 0) return {};
  std::vector<pollfd> entries;
  entries.push_back({mListenSocket, POLLIN | POLLPRI, 0});
  for (const int client : mClients) entries.push_back({client, POLLIN | POLLPRI, 0});
  if (::poll(entries.data(), entries.size(), timeoutMs) <= 0) return {};

  if ((entries[0].revents & (POLLIN | POLLPRI)) != 0) {
    // Earlier connections stay open, so that a redirect the browser already sent on one of them
    // is still read; only beyond the limit does the oldest go.
    const int client = ::accept4(mListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      if (mClients.size() >= kMaxClients) {
        ::close(mClients.front());
        mClients.erase(mClients.begin());
      }
      mClients.push_back(client);
    }
    return {};  // the request is read by a later poll
  }

  std::string result;
  std::vector<int> closed;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if ((entries[i].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) == 0) continue;
    char buffer[kReceiveSize];
    const ssize_t count = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
    if (count == 0 || (count < 0 && (entries[i].revents & (POLLHUP | POLLERR)) != 0)) {
      closed.push_back(entries[i].fd);
      continue;
    }
    if (count < 0) continue;
    std::string received(buffer, static_cast<std::size_t>(count));
    const bool redirect = received.rfind(kRedirectPrefix, 0) == 0 && result.empty() && (!check || check(received));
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
