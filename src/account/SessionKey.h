// The random key that encrypts the session file: kept in the platform credential store when one
// answers, else in a key file readable only by the user beside the session file.
#pragma once

#include <string>

namespace velmora::pass_gate {

// The key as 64 hexadecimal digits (256 bits). When none is stored and `create` is true, a new key
// is drawn from the system's random source and stored first. Empty when no key can be had (none
// stored and `create` false, or it cannot be stored).
std::string SessionKeyHex(bool create);

// The key file used when no credential store answers: AccountDataFolder() + "SESSION.key".
std::string SessionKeyFilePath();

// Writes a file that only the user may read: the folder is made (mode 0700), the file gets mode
// 0600 before its content is written through a temporary file, a flush to disk and a rename.
bool WritePrivateFile(const std::string& path, const std::string& content);

}  // namespace velmora::pass_gate
