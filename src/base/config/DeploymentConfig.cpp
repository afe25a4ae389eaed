// Reading and checking the deployment configuration, and the one process-wide copy.
#include "base/config/DeploymentConfig.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "base/sys/FileName.h"
#include "base/sys/Folders.h"
#include "base/util/BinaryBlob.h"
#include "base/util/IniParser.h"

namespace rw {

namespace {

// Names the key and its section for error messages; the key's value never appears in them.
std::string KeyLocation() {
  return std::string("\"") + DeploymentConfig::kStoredDataKeyName + "\" in section [" +
         DeploymentConfig::kStorageSection + "]";
}

// Decodes the key text; a reason in error (which never quotes the text) when it is malformed.
std::optional<StoredDataKey> ParseStoredDataKey(const std::string& text, std::string& error) {
  // Two hexadecimal digits per byte of the key; the length is checked first so that the error can
  // give the count found.
  constexpr std::size_t kDigits = 2 * std::tuple_size_v<StoredDataKey>;
  if (text.size() != kDigits) {
    error = KeyLocation() + " must be " + std::to_string(kDigits) + " hexadecimal digits (32 bytes); it has " +
            std::to_string(text.size()) + " characters";
    return std::nullopt;
  }
  if (!IsHexText(text.c_str())) {
    error = KeyLocation() + " holds a character that is not a hexadecimal digit";
    return std::nullopt;
  }
  const BinaryBlob bytes = BinaryBlob::FromHex(text.c_str());
  StoredDataKey key{};
  // From here on the text has the right length and only hexadecimal digits.
  if (bytes.size() != key.size()) {  // cannot happen after the checks above
    error = KeyLocation() + " cannot be decoded";
    return std::nullopt;
  }
  std::copy(bytes.data(), bytes.data() + key.size(), key.begin());
  return key;
}

// The process-wide state under one mutex: current starts as an empty configuration, so Instance
// never hands out null, and loadAttempted makes the default file be read only once.
struct ProcessConfig {
  std::mutex mutex;
  std::shared_ptr<const DeploymentConfig> current = std::make_shared<DeploymentConfig>();
  bool loadAttempted = false;
  bool loadSucceeded = false;
};

// A function-local static, built on first use.
ProcessConfig& Process() {
  static ProcessConfig process;
  return process;
}

}  // namespace

std::optional<DeploymentConfig> DeploymentConfig::FromText(const std::string& text, std::string& error) {
  utl::parse::IniOptions options;
  try {
    std::istringstream stream(text);
    utl::parse::ReadIni(options, stream);
  } catch (const utl::parse::XIniError& e) {
    error = e.what();
    return std::nullopt;
  }
  DeploymentConfig config;
  // Each section's values are copied into mValues, keyed by section name.
  for (const auto& [name, section] : options.mSections) config.mValues[name] = section->Values();

  // The key is kept only in its typed form, so no generic getter hands out its text.
  const auto storage = config.mValues.find(kStorageSection);
  if (storage != config.mValues.end()) {
    const auto keyText = storage->second.find(kStoredDataKeyName);
    if (keyText != storage->second.end()) {
      // A malformed key fails the whole configuration, not only the key.
      config.mStoredDataKey = ParseStoredDataKey(keyText->second, error);
      if (!config.mStoredDataKey) return std::nullopt;
      storage->second.erase(keyText);
    }
  }
  return config;
}

std::optional<DeploymentConfig> DeploymentConfig::FromFile(const std::string& path, std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = "deployment configuration \"" + path + "\": " + reason;
    return std::nullopt;
  };
  std::error_code ec;
  // A missing path and a directory both fail here as "no such file".
  if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail("cannot read its size");
  // The size is checked before anything is read, so an oversized file is never loaded.
  if (size > kMaxFileSize) return fail("larger than " + std::to_string(kMaxFileSize) + " bytes");
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot be opened");
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return fail("cannot be read");
  std::string reason;
  // The parser's reason is kept apart, so that the path prefix is added only once by fail.
  std::optional<DeploymentConfig> config = FromText(text, reason);
  if (!config) return fail(reason);
  config->mSourcePath = path;
  return config;
}

// An RW_CONFIG-style variable that is set but empty counts as unset; without the executable's path
// there is no default, and the empty result is handled by Load.
std::string DeploymentConfig::DefaultPath() {
  const char* fromEnvironment = std::getenv(kPathVariable);
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  if (sys::GetExecutablePath().empty()) return {};
  return sys::PathBesideExecutable("rigwright", ".conf");
}

// Only the first call reads the file; later calls return the same result and error, taken from the
// stored mLoadError. A failure still installs an empty configuration that keeps the path and the
// reason, so the getters find nothing and StoredDataKeyProblem can explain why.
bool DeploymentConfig::Load(std::string& error) {
  ProcessConfig& process = Process();
  std::lock_guard lock(process.mutex);
  if (!process.loadAttempted) {
    process.loadAttempted = true;
    const std::string path = DefaultPath();
    // Used only when there is no path; otherwise FromFile overwrites it.
    std::string reason = "the program's folder cannot be found and " + std::string(kPathVariable) + " is not set";
    std::optional<DeploymentConfig> config = path.empty() ? std::nullopt : FromFile(path, reason);
    process.loadSucceeded = config.has_value();
    if (!config) {
      config.emplace();
      config->mSourcePath = path;
      config->mLoadError = reason;
    }
    process.current = std::make_shared<const DeploymentConfig>(std::move(*config));
  }
  if (!process.loadSucceeded) error = process.current->mLoadError;
  return process.loadSucceeded;
}

// The current configuration is replaced only on success; a failure leaves the previous one in
// place. Marking the load attempted keeps a later Load from replacing this one, and holders of an
// earlier pointer keep the old copy.
bool DeploymentConfig::LoadFrom(const std::string& path, std::string& error) {
  std::optional<DeploymentConfig> config = FromFile(path, error);
  if (!config) return false;
  ProcessConfig& process = Process();
  std::lock_guard lock(process.mutex);
  process.loadAttempted = true;
  process.loadSucceeded = true;
  process.current = std::make_shared<const DeploymentConfig>(std::move(*config));
  return true;
}

// The lock is released before Load, which takes the same non-recursive mutex; if two threads get
// here at once, loadAttempted lets only one of them read the file.
std::shared_ptr<const DeploymentConfig> DeploymentConfig::Instance() {
  ProcessConfig& process = Process();
  {
    std::lock_guard lock(process.mutex);
    if (process.loadAttempted) return process.current;
  }
  std::string ignored;  // kept in the configuration as LoadError
  Load(ignored);
  std::lock_guard lock(process.mutex);
  return process.current;
}

const StoredDataKey& DeploymentConfig::RequireStoredDataKey() const {
  if (!mStoredDataKey) throw XDeploymentConfig(StoredDataKeyProblem());
  return *mStoredDataKey;
}

// Empty when a key is present; a failed load is reported first, since a missing file explains a
// missing key.
std::string DeploymentConfig::StoredDataKeyProblem() const {
  if (mStoredDataKey) return {};
  std::string problem = "the stored-data key is not configured: ";
  if (!mLoadError.empty()) return problem + mLoadError;
  problem += "set " + KeyLocation() + " of the deployment configuration";
  if (!mSourcePath.empty()) problem += " \"" + mSourcePath + "\"";
  return problem;
}

// The pointer refers into mValues and stays valid only while this configuration lives.
const std::string* DeploymentConfig::Find(const std::string& section, const std::string& key) const {
  const auto s = mValues.find(section);
  if (s == mValues.end()) return nullptr;
  const auto v = s->second.find(key);
  return v == s->second.end() ? nullptr : &v->second;
}

bool DeploymentConfig::Has(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

std::optional<std::string> DeploymentConfig::GetString(const std::string& section, const std::string& key) const {
  const std::string* value = Find(section, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

// The whole value must be a base-10 integer: "12" gives 12, while "12abc", " 12", "+5" or a value
// beyond the 64-bit range give nothing.
std::optional<std::int64_t> DeploymentConfig::GetInteger(const std::string& section, const std::string& key) const {
  const std::string* value = Find(section, key);
  if (value == nullptr || value->empty()) return std::nullopt;
  std::int64_t number = 0;
  const char* end = value->data() + value->size();
  const auto [stop, ec] = std::from_chars(value->data(), end, number);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return number;
}

// Only the exact lower-case words count: "True", "1" or "yes" give nothing.
std::optional<bool> DeploymentConfig::GetBool(const std::string& section, const std::string& key) const {
  const std::string* value = Find(section, key);
  if (value == nullptr) return std::nullopt;
  if (*value == "true") return true;
  if (*value == "false") return false;
  return std::nullopt;
}

}  // namespace rw
