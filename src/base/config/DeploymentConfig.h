// The deployment configuration: the values a deployment supplies rather than the source tree
// (first of them the stored-data key), read once at start from an INI file named by the
// environment variable RW_CONFIG, else "rigwright.conf" beside the program.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace rw {

// The 32-byte key that stored fixture data of form 1 is enciphered with.
using StoredDataKey = std::array<std::uint8_t, 32>;

// Thrown by RequireStoredDataKey when no key is configured; the message says why and where to set it.
class XDeploymentConfig : public std::runtime_error {
 public:
  explicit XDeploymentConfig(const std::string& message) : std::runtime_error(message) {}
};

// One configuration file's values, checked when read. Nothing here writes a value to a log or
// into an error text: the file holds secrets (the stored-data key, later passwords).
//
// File format: INI text ("[section]" headers, "key = value" lines, ";" or "#" comment lines).
// Blanks are removed from every line, so values cannot hold spaces. Known keys:
//   [storage] stored_data_key: 64 hexadecimal digits (either case), the 32 key bytes in order.
// Every other section and key is kept for the typed getters below.
class DeploymentConfig {
 public:
  static constexpr const char* kPathVariable = "RW_CONFIG";
  static constexpr const char* kFileName = "rigwright.conf";
  static constexpr const char* kStorageSection = "storage";
  static constexpr const char* kStoredDataKeyName = "stored_data_key";
  // Longest configuration file read, in bytes.
  static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

  // A configuration with nothing configured.
  DeploymentConfig() = default;

  // Reads and checks configuration text. Returns nothing, with a reason in error, for a
  // malformed line or a malformed known value; nothing is half-read.
  static std::optional<DeploymentConfig> FromText(const std::string& text, std::string& error);
  // The same for a file; also fails for a file that cannot be read or is larger than
  // kMaxFileSize. The reason names the path.
  static std::optional<DeploymentConfig> FromFile(const std::string& path, std::string& error);

  // The file the program reads: $RW_CONFIG when it is set and not empty, else kFileName in the
  // program's folder. Empty when neither can be named.
  static std::string DefaultPath();

  // Process-wide configuration. The first call reads DefaultPath(); later calls read nothing and
  // return the first outcome. On failure the process-wide configuration stays empty (it
  // remembers the reason, see LoadError) and error receives the reason. The program calls it
  // once at start and reports a failure; Instance() calls it when nobody did.
  static bool Load(std::string& error);
  // Reads the file and makes it the process-wide configuration in place of the current one (for
  // tests, and for a program given an explicit path). On failure the current one stays.
  static bool LoadFrom(const std::string& path, std::string& error);
  // The process-wide configuration (never null). Safe from any thread; a configuration handed
  // out stays valid after LoadFrom replaces it.
  static std::shared_ptr<const DeploymentConfig> Instance();

  // The stored-data key, or nothing when none is configured.
  const std::optional<StoredDataKey>& GetStoredDataKey() const { return mStoredDataKey; }
  // The stored-data key; throws XDeploymentConfig with StoredDataKeyProblem() when there is none.
  const StoredDataKey& RequireStoredDataKey() const;
  // Why there is no stored-data key: where to set it, or why the configuration could not be
  // read. Empty when there is a key.
  std::string StoredDataKeyProblem() const;

  // The file these values came from (empty when none was read).
  const std::string& SourcePath() const { return mSourcePath; }
  // Why the process-wide configuration is empty: the reason Load failed; otherwise empty.
  const std::string& LoadError() const { return mLoadError; }

  // Typed access to any value by section and key. Each gives nothing when the value is absent or
  // does not have the type asked for; Has tells the two apart.
  bool Has(const std::string& section, const std::string& key) const;
  std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
  // A whole decimal number ("-12"); nothing for "12x", "1.5" or a value outside the 64-bit range.
  std::optional<std::int64_t> GetInteger(const std::string& section, const std::string& key) const;
  // "true" or "false" exactly.
  std::optional<bool> GetBool(const std::string& section, const std::string& key) const;

 private:
  const std::string* Find(const std::string& section, const std::string& key) const;

  std::map<std::string, std::map<std::string, std::string>> mValues;
  std::optional<StoredDataKey> mStoredDataKey;
  std::string mSourcePath;
  std::string mLoadError;
};

}  // namespace rw
