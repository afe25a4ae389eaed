// Runs one loopback stand-in service (a Python program from tools/standins) for a test: starts
// it, waits for its "ready <port>" line, talks to it over its standard input and output, and
// stops it at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace rw::test {

class StandInProcess {
 public:
  // The interpreter: Debian's python3, named by path, so that another Python first on the PATH
  // is never used.
  static constexpr const char* kPython = "/usr/bin/python3";

  // The path of a stand-in program in tools/standins.
  static std::string ScriptPath(const std::string& name);

  // Starts kPython with the script and arguments. The child's standard input and output are one
  // end of a socket pair (its standard error is the test's), so it ends when the test process
  // does. Waits up to `timeout` for the line "ready <port>". Gives nothing, with the reason in
  // error, when the program cannot be started, ends, or prints something else first.
  static std::unique_ptr<StandInProcess> Start(const std::string& script,
                                               const std::vector<std::string>& arguments, std::string& error,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;
  // Stops the program (Stop).
  ~StandInProcess();

  // The port from the ready line.
  int Port() const { return mPort; }
  pid_t Pid() const { return mPid; }

  // Sends one line (a line end is added) and waits up to `timeout` for the one-line answer. False,
  // with the reason in error, when sending fails, the program ends or no answer comes in time.
  bool Command(const std::string& line, std::string& answer, std::string& error,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Ends the program: closes its input, waits up to two seconds, then sends SIGTERM and, when that
  // does not end it within two more seconds, SIGKILL. Idempotent.
  void Stop();

 private:
  StandInProcess(pid_t pid, int socket) : mPid(pid), mSocket(socket) {}
  // Reads the next line (without its line end) within the timeout.
  bool ReadLine(std::string& line, std::string& error, std::chrono::milliseconds timeout);
  bool WaitForExit(std::chrono::milliseconds timeout);

  pid_t mPid;
  int mSocket;
  int mPort = 0;
  std::string mPending;  // bytes read past the last line end
};

}  // namespace rw::test
