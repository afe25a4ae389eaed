// Writes a workspace file of every ".json" fixture file under a folder, for the program tests
// that need a real workspace: "rw_make_workspace CONFIG WORKSPACE FOLDER". The stored data is
// enciphered under the key of the deployment configuration CONFIG. Prints the number of fixtures;
// exits 1 with a reason when the configuration, a fixture file or the workspace cannot be read or
// written.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/MemBasedFixtureStore.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CONFIG WORKSPACE FOLDER\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!rw::DeploymentConfig::LoadFrom(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[3])) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  kel::MemBasedFixtureStore store;
  for (const auto& file : files) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file.string()));
    if (!read) {
      std::fprintf(stderr, "%s cannot be read\n", file.c_str());
      return 1;
    }
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    store.Add(fixtureClass.get());
  }
  if (!store.SaveWorkspaceFile(KEP::String(argv[2]), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%u\n", store.Count());
  return 0;
}
