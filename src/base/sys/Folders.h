// Folder lookups and path helpers: the per-user application-data folder, the executable's folder,
// separator rules and folder creation. "/" is the separator; the helpers that take paths apart
// also accept "\\" as one. Paths are UTF-8 texts of any length.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Every run of one or more separators ("/" or "\\") replaced by a single "/".
std::string ToForwardSlashes(std::string_view path);
std::u16string ToForwardSlashes(std::u16string_view path);
// Every run of separators replaced by a single native separator, which is "/" here.
std::string ToNativeSeparators(std::string_view path);
std::u16string ToNativeSeparators(std::u16string_view path);

// The current user's application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; with "/" separators and a trailing "/". Empty when there is no such folder to
// name (no usable XDG_DATA_HOME and no home folder).
std::string GetAppDataFolder();
// The same folder as UTF-16 text, without the trailing "/"; empty on failure.
std::u16string GetAppDataFolderW();

// Creates the folder and every missing parent, each with mode 0700; an existing folder keeps its
// mode. True when the folder exists afterwards (callers may ignore it).
bool CreateDirectoryTree(std::string_view folder);
// The same; on failure error is the system's error number for the first part of the path that is
// not a folder and could not be made (ENOTDIR when a file stands there, EROFS, EACCES, ...).
bool CreateDirectoryTree(std::string_view folder, int& error);
bool CreateDirectoryTree(std::u16string_view folder);
// Makes an empty file readable and writable by its owner alone (0600, also where the umask would
// take bits of it), unless something has the name already: that is left as it is, and no link is
// followed. False with the system's error number in `error` (EEXIST when the name is taken) when
// no such file was made.
bool CreateOwnerOnlyFile(std::string_view path, int& error);

// The full path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();
// The executable's folder, without a trailing separator.
std::string GetExecutableFolder();
// The same text held in one process-wide buffer, set on the first call.
const char* GetExecutableFolderBuffer();

// The part of the path up to and including its last separator ("/" or "\\"), ignoring a separator
// that is the path's final character; empty when there is no other separator.
std::string GetParentFolder(std::string_view path);

// Folder kinds of GetSpecialFolder.
enum SpecialFolderKind : int {
  kCommonAppData = 0,  // the machine-wide application-data folder (first of $XDG_DATA_DIRS)
  kLocalAppData = 1,   // the current user's application-data folder ($XDG_DATA_HOME)
};
// Writes the folder of the given kind (without a trailing "/") to out, creating it when it is
// missing. False, with out unchanged, for an unknown kind or when the folder cannot be named or
// created.
bool GetSpecialFolder(int kind, std::string& out);

// True when the path names an existing file or folder.
bool FileExists(std::string_view path);
// Creates one folder (its parent must exist) with mode 0700. True on success.
bool CreateFolder(std::string_view path);

}  // namespace sys
