// Helpers of the account tests.
#include "account/AccountTestSupport.h"

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "webapi/AccountFiles.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate::test {

void ResetAccountData(std::shared_ptr<CredentialStore> store) {
  SetCredentialStore(std::move(store));
  const std::string folder = AccountDataFolder();
  DeleteFolderContents(folder);
  RemoveFolder(folder);
}

struct TestSigner::Keys {
  CryptoPP::RSA::PrivateKey privateKey;
};

TestSigner::TestSigner() : mKeys(std::make_unique<Keys>()) {
  CryptoPP::AutoSeededRandomPool random;
  mKeys->privateKey.GenerateRandomWithKeySize(random, 2048);
}

TestSigner::~TestSigner() = default;

namespace {

std::string IntegerBytes(const CryptoPP::Integer& number) {
  std::string bytes(number.MinEncodedSize(), '\0');
  number.Encode(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
  return bytes;
}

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

RsaPublicKey TestSigner::PublicKey() const {
  return {IntegerBytes(mKeys->privateKey.GetModulus()), IntegerBytes(mKeys->privateKey.GetPublicExponent())};
}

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

const TestSigner& SharedSigner() {
  static const TestSigner signer;
  return signer;
}

std::string B64(const std::string& bytes) { return Base64Encode(bytes, 0, 0, 1); }

AppIdentity TestIdentity(const std::string& clientId) {
  AccountDeployment deployment;
  deployment.authServerUrl = "https://auth.test";
  deployment.apiServerUrl = "https://api.test";
  return AppIdentity(clientId, "PRODUCT", "Tests", "1.0", 1, deployment);
}

nlohmann::json GoodHeader(const std::string& kid) { return {{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}; }

nlohmann::json GoodPayload(const std::string& sub) {
  return {{"iss", "https://auth.test/"}, {"sub", sub}, {"aud", {"client-a"}}, {"iat", 1700000000},
          {"exp", 4000000000LL}, {"nonce", "n0nce"}};
}

nlohmann::json TokenAnswer(const std::string& idToken, std::int64_t createdSeconds, std::int64_t expiresIn) {
  return {{"access_token", "access-1"}, {"access_token_creation_date", createdSeconds}, {"expires_in", expiresIn},
          {"id_token", idToken}, {"refresh_token", "refresh-1"}, {"token_type", "bearer"}};
}

}  // namespace velmora::pass_gate::test
