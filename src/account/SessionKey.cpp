// Where the session key lives. The credential store is the base library's (Qt texts stay inside
// this file); the key file is the fallback for sessions without a Secret Service.
#include "account/SessionKey.h"

#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cctype>
#include <cerrno>

#include "base/settings/CredentialStore.h"
#include "webapi/AccountFiles.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {

namespace {

constexpr std::size_t kSessionKeyBytes = 32;

CredentialAddress KeyAddress() {
  return {QStringLiteral("VelmoraCo"), QStringLiteral("PassGate"), QStringLiteral("SessionKey")};
}

bool IsKeyText(const std::string& text) {
  if (text.size() != 2 * kSessionKeyBytes) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string NewKeyHex() {
  CryptoPP::AutoSeededRandomPool random;
  std::string bytes(kSessionKeyBytes, '\0');
  random.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
  return HexEncode(bytes);
}

}  // namespace

std::string SessionKeyFilePath() { return AccountDataFolder() + "SESSION.key"; }

bool WritePrivateFile(const std::string& path, const std::string& content) {
  const std::string folder = AccountDataFolder();
  if (folder.empty() || !CreateFolders(folder) || ::chmod(folder.c_str(), 0700) != 0) return false;
  // The atomic write keeps the mode of the file it replaces, so the file is made (or narrowed)
  // to 0600 before any content reaches it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool narrowed = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return narrowed && WriteTextFile(path, content);
}

namespace {

SessionKey Found(std::string hex) { return {SessionKeyState::kFound, std::move(hex)}; }

// The key file: found, none (no file), or unreachable (a file that cannot be read as a key is
// kept: replacing it would lose the session).
SessionKey LoadKeyFile() {
  const std::string path = SessionKeyFilePath();
  std::string stored = ReadTextFile(path);
  if (IsKeyText(stored)) return Found(std::move(stored));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return {SessionKeyState::kNone, {}};
  return {SessionKeyState::kUnreachable, {}};
}

}  // namespace

SessionKey LoadSessionKey() {
  bool storeAnswered = false;
  try {
    const std::shared_ptr<CredentialStore> store = GetCredentialStore();
    if (store && store->Available()) {
      QString secret;
      switch (store->Lookup(KeyAddress(), secret)) {
        case CredentialLookup::kFound:
          if (IsKeyText(secret.toStdString())) return Found(secret.toStdString());
          break;  // not a key of ours: as if none were stored
        case CredentialLookup::kUnreachable:
          return {SessionKeyState::kUnreachable, {}};
        case CredentialLookup::kNotStored:
          break;
      }
      storeAnswered = true;
    }
  } catch (const std::exception&) {
    return {SessionKeyState::kUnreachable, {}};
  }
  // A key file serves sessions without a credential store (and keeps serving once one appears).
  SessionKey fromFile = LoadKeyFile();
  // Without a credential store and without a key file the key may be in a store this session
  // cannot reach.
  if (fromFile.state == SessionKeyState::kNone && !storeAnswered) fromFile.state = SessionKeyState::kUnreachable;
  return fromFile;
}

SessionKey SessionKeyForWriting(bool sessionFileExists) {
  SessionKey key = LoadSessionKey();
  if (key.state == SessionKeyState::kFound) return key;
  bool storeAvailable = false;
  try {
    const std::shared_ptr<CredentialStore> store = GetCredentialStore();
    storeAvailable = store && store->Available();
    if (key.state == SessionKeyState::kNone && storeAvailable) {
      std::string hex = NewKeyHex();
      if (store->Write(KeyAddress(), QString::fromStdString(hex))) return Found(std::move(hex));
      return {SessionKeyState::kUnreachable, {}};
    }
  } catch (const std::exception&) {
    return {SessionKeyState::kUnreachable, {}};
  }
  // No credential store: a key file is made, unless a session file is there whose key this
  // session cannot reach, or a key file is there that cannot be read.
  const bool keyFileMissing = LoadKeyFile().state == SessionKeyState::kNone;
  if (storeAvailable || !keyFileMissing || sessionFileExists) return {SessionKeyState::kUnreachable, {}};
  std::string hex = NewKeyHex();
  if (WritePrivateFile(SessionKeyFilePath(), hex)) return Found(std::move(hex));
  return {SessionKeyState::kUnreachable, {}};
}

}  // namespace velmora::pass_gate
