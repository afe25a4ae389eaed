// The workspace file of the 623 real fixtures: how long it takes to load, and the peak memory of
// one load in a process of its own (this program started again with --load-once FILE).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "library/MemBasedFixtureStore.h"
#include "support/FixtureFolderStore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The peak resident memory of this process image in KiB ("VmHWM": unlike getrusage's figure it is
// not carried over from the process that started this one).
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Writes the workspace file of every real fixture; its path, or empty on failure.
std::string MakeWorkspaceFile() {
  kel::MemBasedFixtureStore store;
  std::vector<std::string> unread;
  rwtest::AddFixtureFolder(fs::path(RW_SHARED_DATA_DIR) / "fixtures", store, unread);
  const std::string name = "rw_bench_workspace_" + std::to_string(::getpid()) + ".db";
  const std::string path = (fs::temp_directory_path() / name).string();
  std::string error;
  if (!store.SaveWorkspaceFile(KEP::String(path), error)) {
    std::fprintf(stderr, "the workspace file could not be saved: %s\n", error.c_str());
    return {};
  }
  std::printf("workspace file: %u fixtures, %.1f MB\n", store.Count(),
              static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0));
  return path;
}

std::string gPath;

void BM_LoadWorkspaceFile(benchmark::State& state) {
  for (auto _ : state) {
    kel::MemBasedFixtureStore store;
    if (auto failure = store.LoadWorkspaceFile(KEP::String(gPath))) {
      state.SkipWithError(failure->text.c_str());
      return;
    }
    benchmark::DoNotOptimize(store.Count());
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(gPath)) / (1024.0 * 1024.0);
}

// Loads the file once and prints the peak memory before and after.
int LoadOnce(const char* path) {
  const long before = PeakRssKiB();
  kel::MemBasedFixtureStore store;
  if (auto failure = store.LoadWorkspaceFile(KEP::String(path))) {
    std::fprintf(stderr, "load failed: %s\n", failure->text.c_str());
    return 1;
  }
  const long after = PeakRssKiB();
  std::printf("one load in its own process: %u fixtures, peak memory %.1f MB (%.1f MB before the load, %.1f MB "
              "added by it)\n",
              store.Count(), after / 1024.0, before / 1024.0, (after - before) / 1024.0);
  return 0;
}

// Runs this program again with --load-once on the file.
void MeasureOneLoad(const char* self) {
  std::fflush(stdout);
  std::string selfPath = fs::read_symlink("/proc/self/exe").string();
  char* args[] = {selfPath.data(), const_cast<char*>("--load-once"), gPath.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, selfPath.c_str(), nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "%s: could not start the one-load run\n", self);
    return;
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!rw::DeploymentConfig::LoadFrom(RW_DEV_CONFIG, error)) {
    std::fprintf(stderr, "the configuration could not be read: %s\n", error.c_str());
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) return LoadOnce(argv[2]);
  gPath = MakeWorkspaceFile();
  if (gPath.empty()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_LoadWorkspaceFile", BM_LoadWorkspaceFile)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MeasureOneLoad(argv[0]);
  std::error_code ignored;
  fs::remove(gPath, ignored);
  return 0;
}
