// Helpers of the account tests: a clean account data folder, credential stores that answer or
// do not, and identity tokens signed with a key the test owns.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/TokenSet.h"
#include "base/settings/CredentialStore.h"
#include "webapi/AppIdentity.h"

namespace velmora::pass_gate::test {

// A credential store that never answers: the session key then lives in the key file.
class UnavailableCredentialStore : public CredentialStore {
 public:
  bool Available() override { return false; }
  std::optional<QString> Read(const CredentialAddress&) override { return std::nullopt; }
  bool Write(const CredentialAddress&, const QString&) override { return false; }
};

// A credential store whose lookups fail (the Secret Service does not answer) while failures are
// left to give.
class FlakyCredentialStore : public MemoryCredentialStore {
 public:
  std::atomic<int> failures{0};
  CredentialLookup Lookup(const CredentialAddress& address, QString& secret) override {
    if (failures > 0) {
      --failures;
      return CredentialLookup::kUnreachable;
    }
    return MemoryCredentialStore::Lookup(address, secret);
  }
};

// Empties the account data folder and installs the given store (never the user's own keyring).
void ResetAccountData(
    std::shared_ptr<CredentialStore> store = std::make_shared<UnavailableCredentialStore>());

// An RSA key pair the tests sign identity tokens with.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  RsaPublicKey PublicKey() const;
  // header.payload.signature; the signature is RSASSA-PKCS1-v1_5 with the digest that `alg` names
  // (RS256, RS384 or RS512; any other signs with SHA-256).
  std::string Sign(const nlohmann::json& header, const nlohmann::json& payload) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> mKeys;
};

// The signer shared by a test process (made once: key generation takes a while).
const TestSigner& SharedSigner();

// base64url without fill of text.
std::string B64(const std::string& bytes);

// An identity for tests: client id "client-a", the authorisation server "https://auth.test".
AppIdentity TestIdentity(const std::string& clientId = "client-a");

// A good header and payload for TestIdentity.
nlohmann::json GoodHeader(const std::string& kid = "kid-1");
nlohmann::json GoodPayload(const std::string& sub = "user-1");
// The current time in whole seconds since 1970.
std::int64_t NowSeconds();

// A token answer around an identity token.
nlohmann::json TokenAnswer(const std::string& idToken, std::int64_t createdSeconds,
                           std::int64_t expiresIn = 3600);

// A connection to the loopback listener as a browser makes it (to "localhost", whichever
// loopback address answers).
class LoopbackClient {
 public:
  explicit LoopbackClient(int port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;
  bool Connected() const { return mFd >= 0; }
  void Send(const std::string& text);
  // What arrives until `count` bytes are there or `quiet` passes without more.
  std::string Receive(std::size_t count, int quietMs = 500);
  // One whole HTTP answer: its header lines and as many body bytes as Content-Length says.
  std::string ReceiveAnswer(int timeoutMs);

 private:
  int mFd = -1;
};

}  // namespace velmora::pass_gate::test
