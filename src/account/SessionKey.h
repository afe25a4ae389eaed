// The random key that encrypts the session file: kept in the platform credential store when one
// answers, else in a key file readable only by the user beside the session file.
#pragma once

#include <string>

namespace velmora::pass_gate {

// What is known of the session key.
enum class SessionKeyState {
  kFound,        // the key is in hex
  kNone,         // no key is stored anywhere this session can look
  kUnreachable,  // where the key would be cannot be read now (the credential store fails, or this
                 // session has none and there is no key file): a key may well exist
};

struct SessionKey {
  SessionKeyState state = SessionKeyState::kNone;
  std::string hex;  // 64 hexadecimal digits (256 bits) when found
};

// The stored key: from the credential store when it has one, else from the key file.
SessionKey LoadSessionKey();

// The key to write the session with: the stored one, or, when none is stored, a new one drawn
// from the system's random source and stored first (in the credential store when this session
// has one, else in the key file). A key that may exist but cannot be read now is never replaced:
// then, and when the new key cannot be stored, the state is kUnreachable and nothing was created.
// `sessionFileExists` says whether a session file is there to be read with the key.
SessionKey SessionKeyForWriting(bool sessionFileExists);

// The key file used when no credential store answers: AccountDataFolder() + "SESSION.key".
std::string SessionKeyFilePath();

// Writes a file that only the user may read: the folder is made (mode 0700), the file gets mode
// 0600 before its content is written through a temporary file, a flush to disk and a rename.
bool WritePrivateFile(const std::string& path, const std::string& content);

}  // namespace velmora::pass_gate
