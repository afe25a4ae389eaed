// Starting, talking to and stopping a stand-in service process.
#include "support/StandInProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace rw::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string StandInProcess::ScriptPath(const std::string& name) {
  return std::string(RW_STANDIN_DIR) + "/" + name;
}

std::unique_ptr<StandInProcess> StandInProcess::Start(const std::string& script,
                                                      const std::vector<std::string>& arguments,
                                                      std::string& error, std::chrono::milliseconds timeout) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = ErrnoText("socketpair");
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);

  std::vector<std::string> words = {kPython, "-u", script};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    error = std::string("cannot start ") + kPython + ": " + std::strerror(spawned);
    return nullptr;
  }
  std::unique_ptr<StandInProcess> process(new StandInProcess(pid, ends[0]));
  std::string line;
  if (!process->ReadLine(line, error, timeout)) {
    error = script + " did not become ready: " + error;
    return nullptr;
  }
  const std::string prefix = "ready ";
  if (line.rfind(prefix, 0) != 0) {
    error = script + " printed \"" + line + "\" instead of its ready line";
    return nullptr;
  }
  try {
    process->mPort = std::stoi(line.substr(prefix.size()));
  } catch (const std::exception&) {
    process->mPort = 0;
  }
  if (process->mPort <= 0 || process->mPort > 65535) {
    error = script + " named no valid port: \"" + line + "\"";
    return nullptr;
  }
  return process;
}

StandInProcess::~StandInProcess() { Stop(); }

bool StandInProcess::ReadLine(std::string& line, std::string& error, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t end = mPending.find('\n');
    if (end != std::string::npos) {
      line = mPending.substr(0, end);
      mPending.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = "no answer within " + std::to_string(timeout.count()) + " ms";
      return false;
    }
    pollfd entry{mSocket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = ErrnoText("poll");
      return false;
    }
    if (ready == 0) continue;
    char buffer[65536];
    const ssize_t got = ::recv(mSocket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got == 0 ? "the stand-in ended" : ErrnoText("recv");
      return false;
    }
    mPending.append(buffer, static_cast<std::size_t>(got));
  }
}

bool StandInProcess::Command(const std::string& line, std::string& answer, std::string& error,
                             std::chrono::milliseconds timeout) {
  if (mSocket < 0) {
    error = "the stand-in was stopped";
    return false;
  }
  const std::string message = line + "\n";
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL: a stand-in that has ended gives an error here, not a SIGPIPE.
    const ssize_t written = ::send(mSocket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = ErrnoText("send");
      return false;
    }
    sent += static_cast<std::size_t>(written);
  }
  return ReadLine(answer, error, timeout);
}

bool StandInProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(mPid, &status, WNOHANG);
    if (done == mPid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void StandInProcess::Stop() {
  if (mSocket >= 0) {
    ::shutdown(mSocket, SHUT_RDWR);  // end of input: the stand-in shuts down by itself
    ::close(mSocket);
    mSocket = -1;
  }
  if (mPid <= 0) return;
  if (!WaitForExit(std::chrono::seconds(2))) {
    ::kill(mPid, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(2))) {
      ::kill(mPid, SIGKILL);
      WaitForExit(std::chrono::seconds(2));
    }
  }
  mPid = -1;
}

}  // namespace rw::test
