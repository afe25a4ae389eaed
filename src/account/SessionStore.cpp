// Reading and writing the encrypted session file.
#include "account/SessionStore.h"

#include <cryptopp/osrng.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <atomic>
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

// Loads the session under the lock the caller holds; `unavailable` tells a session that is there
// but cannot be read now (the file, or its key) from one that is not there.
nlohmann::json LoadSessionLocked(bool* unavailable) {
  std::string text;
  const FileRead read = ReadSessionFile(text);
  if (unavailable != nullptr) *unavailable = read == FileRead::kFailed;
  if (read != FileRead::kRead) return nullptr;
  const SessionKey key = LoadSessionKey();
  if (unavailable != nullptr && key.state == SessionKeyState::kUnreachable) *unavailable = true;
  return ParseSession(text, key.hex);
}

// A write that did not happen is said once (a warning), until a write succeeds again: the
// signed-in user stays signed in for this run, without a stored session.
std::atomic<bool> gNotStoredSaid{false};

bool NotStored(const char* reason) {
  if (!gNotStoredSaid.exchange(true))
    spdlog::warn("The account session could not be stored ({}); the sign-in holds for this run only.", reason);
  return false;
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

nlohmann::json LoadSession(bool* unavailable) {
  std::lock_guard lock(StoreMutex());
  return LoadSessionLocked(unavailable);
}

nlohmann::json Section(const nlohmann::json& session, const std::string& clientId) {
  if (session.is_object()) {
    const auto section = session.find(clientId);
    if (section != session.end() && section->is_object()) return *section;
  }
  return nlohmann::json{{kToken, nullptr}, {kTokenKeys, nullptr}, {kUserDetails, nullptr}};
}

std::string ReadEntry(const std::string& clientId, const std::string& entryName, int version,
                      bool* unavailable) {
  const nlohmann::json session = LoadSession(unavailable);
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
  if (read == FileRead::kFailed) return NotStored("the session file cannot be read; it is kept as it is");
  const SessionKey key = SessionKeyForWriting(read == FileRead::kRead);
  // A key that cannot be reached now is not replaced, and the session it opens is kept.
  if (key.state != SessionKeyState::kFound)
    return NotStored("the key store cannot be reached; the stored session is kept as it is");
  const std::string& keyHex = key.hex;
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
  if (sealed.empty()) return NotStored("it could not be encrypted");
  if (!WritePrivateFile(SessionFilePath(), sealed)) return NotStored("the session file cannot be written");
  gNotStoredSaid = false;
  return true;
}

std::string LoadToken(const std::string& clientId, bool* unavailable) {
  return ReadEntry(clientId, kToken, 1, unavailable);
}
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
