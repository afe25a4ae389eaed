// Writes a workspace file of every ".json" fixture file under a folder, for the program tests
// that need a real workspace: "rw_make_workspace CONFIG WORKSPACE FOLDER". The stored data is
// enciphered under the key of the deployment configuration CONFIG. Prints the number of fixtures;
// exits 1 with a reason when the configuration, a fixture file or the workspace cannot be read or
// written.
#include <cstdio>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "library/MemBasedFixtureStore.h"
#include "support/FixtureFolderStore.h"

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
  kel::MemBasedFixtureStore store;
  std::vector<std::string> unread;
  rwtest::AddFixtureFolder(argv[3], store, unread);
  if (!unread.empty()) {
    std::fprintf(stderr, "%s cannot be read\n", unread.front().c_str());
    return 1;
  }
  if (!store.SaveWorkspaceFile(KEP::String(argv[2]), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%u\n", store.Count());
  return 0;
}
