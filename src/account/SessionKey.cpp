// Where the session key lives. The credential store is the base library's (Qt texts stay inside
// this file); the key file is the fallback for sessions without a Secret Service.
#include "account/SessionKey.h"

#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cctype>

#include "base/settings/CredentialStore.h"
#include "webapi/AccountFiles.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {

namespace {

constexpr std::size_t kKeyBytes = 32;

CredentialAddress KeyAddress() {
  return {QStringLiteral("VelmoraCo"), QStringLiteral("PassGate"), QStringLiteral("SessionKey")};
}

bool IsKeyText(const std::string& text) {
  if (text.size() != 2 * kKeyBytes) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string NewKeyHex() {
  CryptoPP::AutoSeededRandomPool random;
  std::string bytes(kKeyBytes, '\0');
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

std::string SessionKeyHex(bool create) {
  try {
    const std::shared_ptr<CredentialStore> store = GetCredentialStore();
    if (store && store->Available()) {
      if (const std::optional<QString> stored = store->Read(KeyAddress())) {
        const std::string text = stored->toStdString();
        if (IsKeyText(text)) return text;
      }
      if (!create) return {};
      std::string key = NewKeyHex();
      return store->Write(KeyAddress(), QString::fromStdString(key)) ? key : std::string();
    }
  } catch (const std::exception&) {
    return {};  // a store that fails is no store; the session then stays in memory only
  }
  const std::string path = SessionKeyFilePath();
  std::string stored = ReadTextFile(path);
  if (IsKeyText(stored)) return stored;
  if (!create) return {};
  // A key file that exists but could not be read is kept: replacing it would lose the session.
  struct stat info {};
  if (stored.empty() && ::stat(path.c_str(), &info) == 0 && info.st_size > 0) return {};
  std::string key = NewKeyHex();
  return WritePrivateFile(path, key) ? key : std::string();
}

}  // namespace velmora::pass_gate
