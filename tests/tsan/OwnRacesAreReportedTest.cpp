// Built with ThreadSanitizer only. The sanitizer's settings compiled into every program leave out
// much of what the uninstrumented system libraries do (support/TsanOptions.cpp); these tests check
// that a race in our own code still ends a program with the sanitizer's status. Each race runs in
// a child, the probe program beside this one (support/TsanRaceProbe.cpp), without the caller's
// TSAN_OPTIONS, so that only the settings compiled into it apply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The status a program ends with when ThreadSanitizer has reported something.
constexpr int kSanitizerStatus = 66;

struct Ended {
  bool inTime = false;
  int waitStatus = 0;
  std::string output;  // standard output and error together
};

// Runs the probe beside this program with the one argument, without TSAN_OPTIONS in its
// environment; kills it when it has not ended within `limit`.
Ended RunProbe(const std::string& argument, std::chrono::seconds limit) {
  Ended ended;
  const std::string path =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "rw_tsan_race_probe").string();
  std::vector<std::string> keep;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // A caller's options (exitcode=0, report_bugs=0, a suppressions file) could hide the race.
    if (std::strncmp(*variable, "TSAN_OPTIONS=", 13) != 0) keep.emplace_back(*variable);
  }
  std::vector<char*> environment;
  for (std::string& variable : keep) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string name = path;
  std::string arg = argument;
  char* arguments[] = {name.data(), arg.data(), nullptr};

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ended.output = std::string("pipe: ") + std::strerror(errno);
    return ended;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    ended.output = path + ": " + std::strerror(spawned);
    return ended;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[4096];
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got == 0) break;  // the probe closed its output, as it does when it ends
    if (got > 0)
      ended.output.append(buffer, static_cast<size_t>(got));
    else if (errno != EINTR && errno != EAGAIN)
      break;
  }
  ::close(pipeEnds[0]);
  for (;;) {
    const pid_t waited = ::waitpid(pid, &ended.waitStatus, WNOHANG);
    if (waited == pid) {
      ended.inTime = true;
      return ended;
    }
    if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);  // ends it, so the wait below ends
  while (::waitpid(pid, &ended.waitStatus, 0) < 0 && errno == EINTR) {
  }
  return ended;
}

struct Race {
  const char* name;  // the probe's argument
  const char* code;  // text that the report of this race must hold: the function that races
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class OwnRace : public testing::TestWithParam<Race> {};

TEST_P(OwnRace, EndsTheProgramWithTheSanitizersStatus) {
  const Race race = GetParam();
  const Ended probe = RunProbe(race.name, std::chrono::seconds(120));
  const std::string& output = probe.output;
  ASSERT_TRUE(probe.inTime) << "the probe did not end within 120 s\n" << output;
  ASSERT_TRUE(WIFEXITED(probe.waitStatus)) << "wait status " << probe.waitStatus << "\n" << output;
  const int exitStatus = WEXITSTATUS(probe.waitStatus);
  EXPECT_EQ(exitStatus, kSanitizerStatus) << output;
  EXPECT_NE(output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << output;
  EXPECT_NE(output.find(race.code), std::string::npos) << "the report does not name " << race.code << "\n"
                                                       << output;
}

INSTANTIATE_TEST_SUITE_P(
    Races, OwnRace,
    testing::Values(
        // A plain race on an int between two threads that overlap.
        Race{"std-threads", "AddToTheIntWithoutALock"}, Race{"qthreads", "AddToTheIntWithoutALock"},
        // The destructor of a value captured by a functor connection, run by Qt's clean-up of the
        // connection, against another thread.
        Race{"destructor-at-disconnect", "~WritesTheIntWhenDestroyed"},
        Race{"destructor-at-sender-deletion", "~WritesTheIntWhenDestroyed"},
        // The move of a captured value into the slot object that QMetaObject::invokeMethod builds.
        Race{"move-in-invoke-method", "WritesTheIntWhenMoved"}),
    [](const testing::TestParamInfo<Race>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
