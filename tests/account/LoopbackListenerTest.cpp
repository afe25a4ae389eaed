// The loopback listener: its ports, its byte-exact answers and which requests it hands back.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "account/AccountTestSupport.h"
#include "account/LoopbackListener.h"

namespace velmora::pass_gate {
namespace {

const char* kPage = "https://accounts.example.com/signed-in";

// Polls until a result arrives or a few seconds pass (accepting takes one poll, reading another).
std::string PollFor(LoopbackListener& listener, const LoopbackListener::RedirectCheck& check = {},
                    int polls = 6) {
  std::string result;
  for (int i = 0; i < polls && result.empty(); ++i) result = listener.Poll(100, check);
  return result;
}

// Holds a port on every loopback address, as another program would.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(nullptr, std::to_string(port).c_str(), &hints, &addresses) != 0) return;
    for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd >= 0 && ::bind(fd, a->ai_addr, a->ai_addrlen) == 0)
        mFds.push_back(fd);
      else if (fd >= 0)
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
  }
  ~PortHolder() {
    for (const int fd : mFds) ::close(fd);
  }
  bool Held() const { return !mFds.empty(); }

 private:
  std::vector<int> mFds;
};

const std::string kRedirect =
    "GET /authorise?code=abc&state=xyz HTTP/1.1\r\nHost: localhost:PORT\r\nUser-Agent: test\r\n\r\n";

TEST(LoopbackListenerTest, AnswersTheRedirectWithSeeOtherAndHandsItBack) {
  LoopbackListener listener("client-a", kPage);
  ASSERT_GE(listener.Port(), LoopbackListener::kFirstPort);
  ASSERT_LE(listener.Port(), LoopbackListener::kLastPort);
  test::LoopbackClient browser(listener.Port());
  ASSERT_TRUE(browser.Connected());
  browser.Send(kRedirect);
  EXPECT_EQ(PollFor(listener), kRedirect);
  const std::string expected =
      "HTTP/1.1 303 See Other\r\nLocation: "
      "https://accounts.example.com/signed-in?result=granted&client_id=client-a\r\n"
      "Content-Type: text/html\r\nContent-Length: 69\r\n\r\n"
      "<html>\n<head>\n<title>See Other</title>\n</head>\n<body>\n</body>\n</html>";
  EXPECT_EQ(browser.Receive(expected.size()), expected);
}

TEST(LoopbackListenerTest, AnswersEverythingElseWithNotFound) {
  LoopbackListener listener("client-a", kPage);
  const std::string notFound = "HTTP/1.1 404 Not Found\r\n\r\n";
  const std::string requests[] = {
      "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
      "GET /authorise?state=xyz&code=abc HTTP/1.1\r\n\r\n",
      "GET /authorise?error=access_denied&state=xyz HTTP/1.1\r\n\r\n",
      "POST /authorise?code=abc HTTP/1.1\r\n\r\n",
      " GET /authorise?code=abc HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : requests) {
    test::LoopbackClient browser(listener.Port());
    browser.Send(request);
    EXPECT_EQ(PollFor(listener), "") << request;
    EXPECT_EQ(browser.Receive(notFound.size()), notFound) << request;
  }
}

TEST(LoopbackListenerTest, ARedirectTheCheckRefusesGetsNotFoundAndIsNotHandedBack) {
  LoopbackListener listener("client-a", kPage);
  test::LoopbackClient browser(listener.Port());
  browser.Send(kRedirect);
  std::string seen;
  EXPECT_EQ(PollFor(listener,
                    [&](const std::string& request) {
                      seen = request;
                      return false;
                    }),
            "");
  EXPECT_EQ(seen, kRedirect);
  EXPECT_EQ(browser.Receive(100), "HTTP/1.1 404 Not Found\r\n\r\n");
}

TEST(LoopbackListenerTest, ARequestSplitOverTwoReceivesIsAnsweredTwiceWithNotFound) {
  LoopbackListener listener("client-a", kPage);
  test::LoopbackClient browser(listener.Port());
  browser.Send("GET /auth");
  EXPECT_EQ(PollFor(listener), "");
  browser.Send("orise?code=abc HTTP/1.1\r\n\r\n");
  EXPECT_EQ(PollFor(listener), "");
  EXPECT_EQ(browser.Receive(1000), "HTTP/1.1 404 Not Found\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n");
}

TEST(LoopbackListenerTest, ASecondConnectionDoesNotDropARedirectAlreadySent) {
  LoopbackListener listener("client-a", kPage);
  test::LoopbackClient first(listener.Port());
  first.Send(kRedirect);
  test::LoopbackClient second(
      listener.Port());  // a browser's spare connection, opened before the first is read
  second.Send("GET /favicon.ico HTTP/1.1\r\n\r\n");
  EXPECT_EQ(PollFor(listener, {}, 10), kRedirect);
  EXPECT_NE(first.Receive(200).find("303 See Other"), std::string::npos);
}

TEST(LoopbackListenerTest, AFloodOfConnectionsStillLetsTheBrowsersRedirectThrough) {
  LoopbackListener listener("client-a", kPage);
  ASSERT_GT(listener.Port(), 0);
  // Hundreds of connections that never say anything, before and after the browser's.
  std::vector<std::unique_ptr<test::LoopbackClient>> flood;
  const auto connect = [&](int count) {
    for (int i = 0; i < count; ++i) {
      flood.push_back(std::make_unique<test::LoopbackClient>(listener.Port()));
      ASSERT_TRUE(flood.back()->Connected());
    }
  };
  connect(300);
  test::LoopbackClient browser(listener.Port());
  ASSERT_TRUE(browser.Connected());
  const std::string& redirect = kRedirect;
  browser.Send(redirect);
  connect(100);
  // Two passes of the worker at most: the browser's request is read in the pass that accepts it.
  EXPECT_EQ(PollFor(listener, {}, 2), redirect);
  EXPECT_EQ(browser.ReceiveAnswer(2000), LoopbackListener::SeeOtherAnswer(kPage, "client-a"));
}

TEST(LoopbackListenerTest, TakesTheFirstFreePortOfItsRangeOrStaysClosed) {
  // Find three ports in a row that are free now, below the kernel's ephemeral range, so that
  // outgoing connections of suites running at once cannot take them between probe and use.
  int base = 0;
  for (int candidate = 22000; candidate < 30000 && base == 0; candidate += 7) {
    LoopbackListener probe("c", kPage, candidate, candidate + 2);
    if (probe.Port() == candidate) base = candidate;
  }
  ASSERT_NE(base, 0);
  PortHolder firstTaken(base);
  PortHolder secondTaken(base + 1);
  ASSERT_TRUE(firstTaken.Held() && secondTaken.Held());
  LoopbackListener listener("c", kPage, base, base + 5);
  EXPECT_EQ(listener.Port(), base + 2);

  LoopbackListener closed("c", kPage, base, base + 1);
  EXPECT_EQ(closed.Port(), -1);
  EXPECT_EQ(closed.Poll(1000), "");  // at once, without waiting
}

}  // namespace
}  // namespace velmora::pass_gate
