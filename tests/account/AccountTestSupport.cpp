// Helpers of the account tests.
#include "account/AccountTestSupport.h"

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "webapi/AccountFiles.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate::test {

// Installs the given store first, then empties and removes the account data folder, so a test
// starts with no account files and never with the previous test's store.
void ResetAccountData(std::shared_ptr<CredentialStore> store) {
  SetCredentialStore(std::move(store));
  const std::string folder = AccountDataFolder();
  DeleteFolderContents(folder);
  RemoveFolder(folder);
}

// Keeps the Crypto++ key out of the header, which only forward-declares Keys; the public half is
// read back from this private key whenever it is needed.
struct TestSigner::Keys {
  CryptoPP::RSA::PrivateKey privateKey;
};

TestSigner::TestSigner() : mKeys(std::make_unique<Keys>()) {
  CryptoPP::AutoSeededRandomPool random;
  // Generating the 2048-bit key is the slow step that SharedSigner runs only once per process.
  mKeys->privateKey.GenerateRandomWithKeySize(random, 2048);
}

TestSigner::~TestSigner() = default;

namespace {

// Unsigned big-endian bytes at their shortest length, with no leading zero bytes; for example,
// 65537 becomes the three bytes 0x01 0x00 0x01.
std::string IntegerBytes(const CryptoPP::Integer& number) {
  std::string bytes(number.MinEncodedSize(), '\0');
  number.Encode(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
  return bytes;
}

// Sizes the buffer to the largest possible signature, then trims it to the length SignMessage
// reports. For a 2048-bit key, both lengths are 256 bytes.
template <typename Hash>
std::string SignWith(const CryptoPP::RSA::PrivateKey& key, const std::string& message) {
  CryptoPP::AutoSeededRandomPool random;
  typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Signer signer(key);
  std::string signature(signer.MaxSignatureLength(), '\0');
  const std::size_t length =
      signer.SignMessage(random, reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size(),
                         reinterpret_cast<CryptoPP::byte*>(signature.data()));
  signature.resize(length);
  return signature;
}

}  // namespace

// Modulus first, then public exponent, both as raw bytes, which is the order of RsaPublicKey's
// brace initialiser.
RsaPublicKey TestSigner::PublicKey() const {
  return {IntegerBytes(mKeys->privateKey.GetModulus()), IntegerBytes(mKeys->privateKey.GetPublicExponent())};
}

// Signs the compact form base64url(header) "." base64url(payload). A header that is not an object,
// or whose alg is missing or not a string, falls back to SHA-256. As a result, a token whose
// header names some other alg still carries a valid RS256 signature.
std::string TestSigner::Sign(const nlohmann::json& header, const nlohmann::json& payload) const {
  const std::string input = B64(header.dump()) + "." + B64(payload.dump());
  const std::string alg = header.is_object() && header.contains("alg") && header["alg"].is_string()
                              ? header["alg"].get<std::string>()
                              : std::string();
  std::string signature;
  if (alg == "RS384")
    signature = SignWith<CryptoPP::SHA384>(mKeys->privateKey, input);
  else if (alg == "RS512")
    signature = SignWith<CryptoPP::SHA512>(mKeys->privateKey, input);
  else
    signature = SignWith<CryptoPP::SHA256>(mKeys->privateKey, input);
  return input + "." + B64(signature);
}

// A function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. Every later call returns the same key pair.
const TestSigner& SharedSigner() {
  static const TestSigner signer;
  return signer;
}

std::string B64(const std::string& bytes) { return Base64Encode(bytes, 0, 0, 1); }

// Wall-clock time from system_clock, truncated to whole seconds.
std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AppIdentity TestIdentity(const std::string& clientId) {
  AccountDeployment deployment;
  deployment.authServerUrl = "https://auth.test";
  deployment.apiServerUrl = "https://api.test";
  return AppIdentity(clientId, "PRODUCT", "Tests", "1.0", 1, deployment);
}

nlohmann::json GoodHeader(const std::string& kid) { return {{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}; }

// iat lies in the past. exp is 4000000000, which is above the signed 32-bit limit of 2147483647,
// so the token never expires during a test. aud is a one-element array holding TestIdentity's
// default client id.
nlohmann::json GoodPayload(const std::string& sub) {
  return {{"iss", "https://auth.test/"}, {"sub", sub},          {"aud", {"client-a"}},
          {"iat", 1700000000},           {"exp", 4000000000LL}, {"nonce", "n0nce"}};
}

// The token's age is controlled through createdSeconds. For example, NowSeconds() - 7200 with the
// default expiresIn of 3600 gives an answer that expired an hour ago.
nlohmann::json TokenAnswer(const std::string& idToken, std::int64_t createdSeconds, std::int64_t expiresIn) {
  return {{"access_token", "access-1"},   {"access_token_creation_date", createdSeconds},
          {"expires_in", expiresIn},      {"id_token", idToken},
          {"refresh_token", "refresh-1"}, {"token_type", "bearer"}};
}

// Resolves "localhost" to stream addresses and tries each one in turn. If resolution fails, or no
// address accepts the connection, mFd stays -1 and Connected() reports false.
LoopbackClient::LoopbackClient(int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &addresses) != 0) return;
  for (addrinfo* a = addresses; a != nullptr && mFd < 0; a = a->ai_next) {
    mFd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    // A socket that fails to connect is closed and reset to -1, so the loop tries the next address
    // and the destructor never closes a dead descriptor.
    if (mFd >= 0 && ::connect(mFd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(mFd);
      mFd = -1;
    }
  }
  ::freeaddrinfo(addresses);
}

LoopbackClient::~LoopbackClient() {
  if (mFd >= 0) ::close(mFd);
}

void LoopbackClient::Send(const std::string& text) {
  // With MSG_NOSIGNAL, writing to a closed peer returns an error instead of raising SIGPIPE in the
  // test process. A short send also fails the assertion, which returns only from Send.
  ASSERT_EQ(::send(mFd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Each read first waits up to quietMs for data. Reading stops when the count is reached, when poll
// times out or fails, or when the peer closes. Reads take up to 4096 bytes at a time, so the
// result can exceed count.
std::string LoopbackClient::Receive(std::size_t count, int quietMs) {
  std::string text;
  pollfd entry{mFd, POLLIN, 0};
  while (text.size() < count && ::poll(&entry, 1, quietMs) > 0) {
    char buffer[4096];
    const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Polls in 100 ms slices so the deadline is checked regularly. If the deadline passes or the peer
// closes first, it returns whatever has arrived.
std::string LoopbackClient::ReceiveAnswer(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  pollfd entry{mFd, POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The field name is matched with exact case and one space, and only counts if it appears
      // before the blank line. The 16 skips "Content-Length: ", and stoul stops at the following
      // "\r". For example, with the blank line found at 40 and "Content-Length: 5", at least 49
      // bytes are needed.
      const std::size_t length = text.find("Content-Length: ");
      const std::size_t body = length == std::string::npos || length > end
                                   ? 0
                                   : std::stoul(text.substr(length + 16, end - length - 16));
      if (text.size() >= end + 4 + body) return text;
    }
    // A quiet slice goes back to the deadline check instead of reading.
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace velmora::pass_gate::test
