// The encrypted session file "SESSION" in the account data folder: one section per client id,
// each with the entries "TOKEN", "TOKEN_KEYS" and "USER_DETAILS", each holding one versioned
// record {"DATA", "TIMESTAMP"}.
//
// The file holds upper-case hex of a fresh random 12-byte IV followed by the AES-256-GCM
// ciphertext and tag of the session's JSON text; the key is the session key (SessionKey.h). The
// folder is 0700, the file 0600, and every write goes through a temporary file and a rename. One
// process-wide lock is held around each read and each whole read-modify-write.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "account/UserDetails.h"

namespace velmora::pass_gate::SessionStore {

inline constexpr const char* kToken = "TOKEN";
inline constexpr const char* kTokenKeys = "TOKEN_KEYS";
inline constexpr const char* kUserDetails = "USER_DETAILS";

// The file text for a plaintext: IV and AES-GCM text form as hex; empty on failure.
std::string Encrypt(const std::string& plaintext, const std::string& keyHex);
// The plaintext of a file text; false when it is not hex of an IV and a tag, or does not verify.
bool Decrypt(const std::string& fileText, const std::string& keyHex, std::string& plaintext);

// The whole session; null when there is no file or it cannot be read, decrypted or parsed. When
// `unavailable` is given it tells a session file that is there but cannot be read now (the file
// or its key cannot be reached) from one that is missing, empty or unreadable for good.
nlohmann::json LoadSession(bool* unavailable = nullptr);
// A copy of the client's section, or a new one with the three entries set to null.
nlohmann::json Section(const nlohmann::json& session, const std::string& clientId);
// The entry's DATA as JSON text; empty when anything on the way is missing (`unavailable` as for
// LoadSession).
std::string ReadEntry(const std::string& clientId, const std::string& entryName, int version,
                      bool* unavailable = nullptr);
// Replaces the entry by one record of the version (DATA = the data text parsed as JSON, null when
// it is not JSON). A file that exists but cannot be read, or whose key cannot be reached now (the
// credential store fails), is left alone and the write refused; a file that reads but does not
// decrypt or parse with the stored key is replaced. False when nothing was written; the first
// of a run of such failures is logged as a warning (the session holds for this run only).
bool WriteEntry(const std::string& clientId, const std::string& dataText, const std::string& entryName,
                int version);

std::string LoadToken(const std::string& clientId, bool* unavailable = nullptr);
bool SaveToken(const std::string& clientId, const std::string& dataText);
std::string LoadTokenKeys(const std::string& clientId);
bool SaveTokenKeys(const std::string& clientId, const std::string& dataText);
// The stored profile; none when there is none or it lacks "sub".
std::unique_ptr<UserDetails> LoadUserDetails(const std::string& clientId);
bool SaveUserDetails(const std::string& clientId, const UserDetails& details);

// The whole decrypted session as JSON text.
std::string DumpSession();

}  // namespace velmora::pass_gate::SessionStore
