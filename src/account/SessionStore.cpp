// Reading and writing the encrypted session file.
#include "account/SessionStore.h"

#include <cryptopp/osrng.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "account/JsonText.h"
#include "account/SessionKey.h"
#include "webapi/AccountFiles.h"
#include "webapi/AccountText.h"
#include "webapi/Crypto.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate::SessionStore {

namespace {

constexpr std::size_t kIvBytes = 12;
constexpr std::size_t kTagBytes = 16;

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

enum class FileRead { kMissing, kRead, kFailed };

// The session file's text. Only a missing (or empty) file counts as no session; a file that
// exists but cannot be read is a failure, so that a passing problem never wipes the session.
FileRead ReadSessionFile(std::string& text) {
  const std::string path = SessionFilePath();
  text = ReadTextFile(path);
  if (!text.empty()) return FileRead::kRead;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  return info.st_size == 0 ? FileRead::kMissing : FileRead::kFailed;
}

nlohmann::json ParseSession(const std::string& fileText, const std::string& keyHex) {
  std::string plaintext;
  if (keyHex.empty() || !Decrypt(fileText, keyHex, plaintext)) return nullptr;
  return ParseJsonOrNull(plaintext);
}

// Loads the session under the lock the caller holds.
nlohmann::json LoadSessionLocked() {
  std::string text;
  if (ReadSessionFile(text) != FileRead::kRead) return nullptr;
  return ParseSession(text, SessionKeyHex(false));
}

}  // namespace

std::string Encrypt(const std::string& plaintext, const std::string& keyHex) {
  CryptoPP::AutoSeededRandomPool random;
  std::string iv(kIvBytes, '\0');
  random.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(iv.data()), iv.size());
  const std::string ivHex = HexEncode(iv);
  const std::string sealed = AesGcmEncrypt(plaintext, keyHex, ivHex);
  if (sealed.empty()) return {};
  return ivHex + sealed;
}

bool Decrypt(const std::string& fileText, const std::string& keyHex, std::string& plaintext) {
  plaintext.clear();
  if (fileText.size() < 2 * (kIvBytes + kTagBytes) || fileText.size() % 2 != 0) return false;
  for (const char c : fileText) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  const std::string sealed = fileText.substr(2 * kIvBytes);
  plaintext = AesGcmDecrypt(sealed, keyHex, fileText.substr(0, 2 * kIvBytes));
  // An empty plaintext is never written (the session is at least "{}"), so empty means failure.
  return !plaintext.empty();
}

nlohmann::json LoadSession() {
  std::lock_guard lock(StoreMutex());
  return LoadSessionLocked();
}

nlohmann::json Section(const nlohmann::json& session, const std::string& clientId) {
  if (session.is_object()) {
    const auto section = session.find(clientId);
    if (section != session.end() && section->is_object()) return *section;
  }
  return nlohmann::json{{kToken, nullptr}, {kTokenKeys, nullptr}, {kUserDetails, nullptr}};
}

std::string ReadEntry(const std::string& clientId, const std::string& entryName, int version) {
  const nlohmann::json session = LoadSession();
  if (!session.is_object()) return {};
  const auto section = session.find(clientId);
  if (section == session.end() || !section->is_object()) return {};
  const auto entry = section->find(entryName);
  if (entry == section->end() || !entry->is_object()) return {};
  const auto record = entry->find(std::to_string(version));
  if (record == entry->end() || !record->is_object()) return {};
  const auto data = record->find("DATA");
  if (data == record->end()) return {};
  return JsonText(*data);
}

bool WriteEntry(const std::string& clientId, const std::string& dataText, const std::string& entryName,
                int version) {
  std::lock_guard lock(StoreMutex());
  std::string fileText;
  const FileRead read = ReadSessionFile(fileText);
  if (read == FileRead::kFailed) {
    spdlog::warn("The account session file could not be read; it is left as it is and not updated.");
    return false;
  }
  const std::string keyHex = SessionKeyHex(true);
  if (keyHex.empty()) {
    spdlog::warn("No session key could be stored; the account session is not saved.");
    return false;
  }
  nlohmann::json session = read == FileRead::kRead ? ParseSession(fileText, keyHex) : nlohmann::json();
  if (read == FileRead::kRead && session.is_null())
    spdlog::warn("The account session file could not be decrypted; it is replaced.");
  if (!session.is_object()) session = nlohmann::json::object();

  nlohmann::json section = Section(session, clientId);
  const nlohmann::json record = {{"DATA", ParseJsonOrNull(dataText)},
                                 {"TIMESTAMP", TimePointToSeconds(std::chrono::system_clock::now())}};
  section[entryName] = nlohmann::json{{std::to_string(version), record}};
  session[clientId] = std::move(section);

  const std::string plaintext = JsonText(session);
  if (plaintext.empty()) return false;  // text that is not UTF-8 is never written over a good file
  const std::string sealed = Encrypt(plaintext, keyHex);
  return !sealed.empty() && WritePrivateFile(SessionFilePath(), sealed);
}

std::string LoadToken(const std::string& clientId) { return ReadEntry(clientId, kToken, 1); }
bool SaveToken(const std::string& clientId, const std::string& dataText) {
  return WriteEntry(clientId, dataText, kToken, 1);
}
std::string LoadTokenKeys(const std::string& clientId) { return ReadEntry(clientId, kTokenKeys, 1); }
bool SaveTokenKeys(const std::string& clientId, const std::string& dataText) {
  return WriteEntry(clientId, dataText, kTokenKeys, 1);
}

std::unique_ptr<UserDetails> LoadUserDetails(const std::string& clientId) {
  return UserDetails::FromJson(ReadEntry(clientId, kUserDetails, 1));
}

bool SaveUserDetails(const std::string& clientId, const UserDetails& details) {
  return WriteEntry(clientId, details.ToJson(), kUserDetails, 1);
}

std::string DumpSession() { return JsonText(LoadSession()); }

}  // namespace velmora::pass_gate::SessionStore
