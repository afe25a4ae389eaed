// A test suite base that runs the account-service stand-in for all its tests and makes this
// process trust the stand-in's certificate through the deployment configuration.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/config/DeploymentConfig.h"
#include "support/StandInProcess.h"
#include "support/TestSupport.h"
#include "webapi/CurlTransport.h"
#include "webapi/Response.h"

namespace velmora::pass_gate::test {

inline constexpr const char* kStandInClientId = "rigwright-studio-test";

// A request callback for tests that read the answer from the request itself.
inline void IgnoreResponse(const Response&) {}

class AccountServiceSuite : public ::testing::Test {
 protected:
  // The certificate of this process's stand-in, which this process trusts. Each start of the
  // stand-in makes a new one; the file is named after the process, as a death test's child shares
  // this process's home and starts a stand-in of its own.
  static std::string CaFile() {
    return rw::test::TestHome() + "/account-standin-ca-" + std::to_string(::getpid()) + ".pem";
  }

  static void SetUpTestSuite() {
    std::string error;
    const std::string certificate = CaFile();
    sService =
        rw::test::StandInProcess::Start(rw::test::StandInProcess::ScriptPath("account_service.py"),
                                        {"--cert-out", certificate, "--client-id", kStandInClientId}, error);
    ASSERT_TRUE(sService) << error;
    sOrigin = "https://127.0.0.1:" + std::to_string(sService->Port());
    const std::string config = rw::test::TestHome() + "/account-standin.conf";
    std::ofstream(config) << "[account]\nextra_ca_file = " << certificate << "\nauth_server_url = " << sOrigin
                          << "\n";
    ASSERT_TRUE(rw::DeploymentConfig::LoadFrom(config, error)) << error;
  }
  static void TearDownTestSuite() { sService.reset(); }

  // Every test starts with no faults, no misbehaviour, no recorded requests, the stand-in's own
  // test user and picture (an earlier test of the suite may have changed them) and the production
  // transfer limits.
  void SetUp() override {
    ASSERT_TRUE(sService);
    Send("{\"faults\": [], \"misbehave\": {}, \"clear\": true, \"reset\": true}");
    internal::SetTransferLimits({});
  }
  void TearDown() override {
    Send("{\"misbehave\": {}}");  // held answers go
    internal::SetTransferLimits({});
  }

  // One command to the stand-in; its one-line answer.
  static std::string Send(const std::string& command) {
    std::string answer, error;
    EXPECT_TRUE(sService->Command(command, answer, error)) << error;
    return answer;
  }

  static inline std::unique_ptr<rw::test::StandInProcess> sService;
  static inline std::string sOrigin;
};

// Limits that end a stalled transfer within seconds: a stall after 1 s, an answer after 2 s, a
// download after 3 s; the production sizes.
inline internal::TransferLimits ShortTransferLimits() {
  internal::TransferLimits limits;
  limits.stallSeconds = 1;
  limits.answerTimeoutMs = 2000;
  limits.downloadTimeoutMs = 3000;
  return limits;
}

// The process's resident memory (VmRSS) and its peak (VmHWM) in KiB; ResetPeakMemory makes the
// peak the current size (Linux).
inline long MemoryKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}
inline long ResidentKiB() { return MemoryKiB("VmRSS:"); }
inline long PeakKiB() { return MemoryKiB("VmHWM:"); }
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What a bound on memory growth must allow beyond the transfers' own needs. AddressSanitizer keeps
// freed blocks in a quarantine of up to 256 MiB before reusing them, so under it the resident size
// follows what was allocated in all rather than what was alive at once; an unbounded answer (a
// body of 2 GiB) still passes any of these bounds by far. ThreadSanitizer keeps shadow memory of
// several times the size of every heap block the process has touched, and the resident size counts
// it: about 120 MiB of growth was measured where the plain build's bound is 48 MiB.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kAllocatorSlackKiB = 320 * 1024;
#elif defined(__SANITIZE_THREAD__)
inline constexpr long kAllocatorSlackKiB = 192 * 1024;
#else
inline constexpr long kAllocatorSlackKiB = 0;
#endif

}  // namespace velmora::pass_gate::test
