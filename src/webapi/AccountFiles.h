// The account data folder, its two files, whole-file reads and writes, folder creation and
// removal, the system error text and opening a web page in the user's browser. Paths are UTF-8
// texts with "/" separators. Failures are reported only by the result (empty text, false or
// nothing), never by a message.
#pragma once

#include <functional>
#include <string>

namespace velmora::pass_gate {

// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share) followed by
// "VelmoraCo/PassGate/"; always ends with "/". Empty when that folder cannot be named.
std::string AccountDataFolder();
// AccountDataFolder() + "SESSION" (the bare name when the folder cannot be named).
std::string SessionFilePath();
// AccountDataFolder() + "avatar": the picture's base path, without extension.
std::string AvatarFilePath();

// True when the path exists and is not a folder.
bool FileExists(const std::string& path);
// True when the path exists and is a folder.
bool FolderExists(const std::string& path);
// True when the folder exists or was created (mode 0700; its parent must exist).
bool EnsureFolder(const std::string& path);
// Creates each folder named by the path up to its last "/", in order; the last component is
// created only when the path ends with "/". Stops at the first folder that cannot be made. True
// when every such folder exists afterwards.
bool CreateFolders(const std::string& path);

// Opening a file for ReadTextFile and WriteTextFile takes an exclusive lock on it (a second
// opener, in this process or another, waits); an open or lock that fails is tried again after
// 10 ms, 22 attempts in all.
inline constexpr int kFileOpenAttempts = 22;
inline constexpr int kFileOpenRetryMs = 10;
// Files larger than this read as empty text.
inline constexpr long long kMaxTextFileSize = 256LL << 20;

// The whole file; empty when it does not exist, is a folder, cannot be opened for reading and
// writing, stays locked for all attempts, or cannot be read.
std::string ReadTextFile(const std::string& path);
// Replaces the file's content as a whole: written to a temporary file in the same folder and
// renamed over the old one, so a failure leaves the old content. A new file is readable and
// writable by its owner alone (an existing one keeps its mode). True when every byte was written.
bool WriteTextFile(const std::string& path, const std::string& content);
// Deletes the file; a failure (a missing file, a folder) is ignored.
void DeleteFileUtf8(const std::string& path);
// Deletes every entry of the folder (given with its trailing "/") whose name does not begin with
// "."; subfolders stay, failures are ignored.
void DeleteFolderContents(const std::string& folder);
// Removes the folder when it is empty; a failure is ignored.
void RemoveFolder(const std::string& folder);
// The system's text for the calling thread's last error number (errno); empty when it is 0.
std::string SystemErrorText();

// Opens the address in the user's browser with xdg-open (an argument vector, never a shell line).
// Only https addresses, and http addresses of a loopback host, are opened; others are ignored.
void OpenUrlInBrowser(const std::string& url);
// Replaces what OpenUrlInBrowser runs for a permitted address (tests); an empty function restores
// xdg-open. Returns the previous function.
using UrlOpener = std::function<void(const std::string&)>;
UrlOpener SetUrlOpener(UrlOpener opener);

// The whole file through a standard stream; empty when it cannot be opened.
std::string ReadWholeFile(const std::string& path);
// Replaces the file's content as a whole (temporary file and rename); a new file is the owner's
// alone, as with WriteTextFile. True on success.
bool WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace velmora::pass_gate
