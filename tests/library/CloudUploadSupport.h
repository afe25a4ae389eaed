// An uploading client of the cloud stand-in over a fresh local database, with a message log
// that records every line and its flags, for the upload tests.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"

namespace rwtest {

struct Line {
  std::string text;
  bool error;
  bool done;
  bool operator==(const Line& other) const {
    return text == other.text && error == other.error && done == other.done;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << '"' << line.text << '"' << (line.error ? " error" : "") << (line.done ? " done" : "");
}

// Lets the process's address space grow by `bytes` from what it is now (its size read from
// /proc/self/statm); false when the bound cannot be set.
inline bool BoundAddressSpace(std::size_t bytes) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  rlimit limit{};
  limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + bytes;
  limit.rlim_max = RLIM_INFINITY;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

class RecordingLog : public kel::MessageLog {
 public:
  void LogMessage(const std::string& text, bool error, bool done) override {
    lines.push_back({text, error, done});
  }
  std::vector<Line> lines;
};

struct Uploader {
  explicit Uploader(CloudServer& server, const char* user = "clouduser", const char* password = "cloudpass")
      : Uploader(server, KEP::String(user), KEP::String(password)) {}
  // With credentials of any letters (KEP::ToKepString of the user's text).
  Uploader(CloudServer& server, const KEP::String& user, const KEP::String& password)
      : db(std::make_shared<kel::LocalFixtureDB>(FreshDbPath("upload.db"))) {
    TestApp();
    client = std::make_unique<kel::CloudDB>(&manager, server.Host(), user, password, db);
    client->SetMessageLog(&log);
    QObject::connect(client.get(), &kel::CloudDB::Finished, [this] { ++finished; });
  }
  bool Upload(const std::vector<rw::ComPtr<kel::FixtureClass>>& classes) {
    utl::InterfaceArray<kel::IFixtureClass> array;
    for (const auto& fixtureClass : classes) array.Add(fixtureClass.get());
    return client->UploadFixtures(array);
  }

  QNetworkAccessManager manager;
  std::shared_ptr<kel::LocalFixtureDB> db;
  std::unique_ptr<kel::CloudDB> client;
  RecordingLog log;
  int finished = 0;
};

}  // namespace rwtest
