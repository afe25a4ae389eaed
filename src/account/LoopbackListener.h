// The tiny HTTP endpoint on this machine that receives the browser's sign-in redirect: TCP sockets
// on the loopback addresses (one port for all), on the first free port from 41401 to 51401, polled by the
// request worker between requests. The redirect is answered "303 See Other" to the service's confirmation
// page and its raw text handed back; everything else gets "404 Not Found".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::pass_gate {

class LoopbackListener {
 public:
  static constexpr int kFirstPort = 41401;
  static constexpr int kLastPort = 51401;
  // Client connections kept open after a poll; beyond this the oldest that sent nothing go first.
  static constexpr std::size_t kMaxClients = 8;
  // Connections taken from the backlog per listening socket and round, and rounds per poll.
  static constexpr std::size_t kAcceptBatch = 32;
  static constexpr std::size_t kMaxAcceptRounds = 32;

  // Decides whether a received redirect is the one awaited (the sign-in's state); a refused one
  // is answered with the not-found answer and not handed back.
  using RedirectCheck = std::function<bool(const std::string& request)>;

  // Binds and listens at once; a listener that cannot stays closed (Port() -1).
  LoopbackListener(std::string clientId, std::string confirmationPageUrl, int firstPort = kFirstPort,
                   int lastPort = kLastPort);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // Waits up to the time-out for socket events, accepts every waiting connection, reads and
  // answers every client that has sent something, and returns the raw text of an accepted
  // redirect or the empty text. Returns at once when closed.
  std::string Poll(int timeoutMs, const RedirectCheck& check = {});
  int Port() const { return mPort; }

  // The answers, byte for byte.
  static std::string SeeOtherAnswer(const std::string& confirmationPageUrl, const std::string& clientId);
  static std::string NotFoundAnswer();

 private:
  void Start(int firstPort, int lastPort);
  void Close();
  void Answer(int socket, const std::string& answer);
  // Accepts up to a batch on each listening socket; true when a batch was full (more may wait).
  bool AcceptBatch();
  // Reads and answers each client that has sent something (the first accepted redirect goes into
  // result); closes those that have gone. Returns the clients that sent something.
  std::vector<int> ReadReadyClients(const RedirectCheck& check, std::string& result);
  // Closes the oldest clients beyond kMaxClients, those that did not speak first.
  void TrimClients(const std::vector<int>& spoke);

  std::string mClientId;
  std::string mConfirmationPageUrl;
  std::vector<int> mListenSockets;  // one per loopback address, all on the same port
  std::vector<int> mClients;
  int mPort = -1;
};

}  // namespace velmora::pass_gate
