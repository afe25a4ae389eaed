// Reads a folder of fixture ".json" files into a memory store: the real fixtures kept with the
// tests become a workspace for the program tests and for the workspace benchmark.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/json/FixtureClassJson.h"
#include "library/MemBasedFixtureStore.h"

namespace rwtest {

// Adds every ".json" fixture file under `folder` to `store`, in the order of their paths. A file
// that cannot be read is left out and its path added to `unread`.
inline void AddFixtureFolder(const std::filesystem::path& folder, kel::MemBasedFixtureStore& store,
                             std::vector<std::string>& unread) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file.string()));
    if (!read) {
      unread.push_back(file.string());
      continue;
    }
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    store.Add(fixtureClass.get());
  }
}

}  // namespace rwtest
