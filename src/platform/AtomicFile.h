// Whole-file replacement that every save of the program goes through: a file is replaced whole or
// not at all, and keeps what the user had (its mode, the links that lead to it). Kept in the
// platform layer so that structured storage saves the same way; base code includes
// base/sys/AtomicFile.h.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The mode a save gives a file it creates; a file that exists keeps its own whatever is asked.
enum class NewFileMode {
  kFollowUmask,  // 0666 & ~umask, as for any file the user makes (their own documents)
  kOwnerOnly,    // 0600 & ~umask: the program's own files in the user's data and config folders
};

// Writes the bytes to a temporary file beside the file that `path` names, flushes them to disk and
// renames the temporary file over it, so that an existing file is replaced whole or not at all.
// - A file that exists keeps its permission bits (and, where the system allows it, its owner and
//   group). A new file gets the mode that `newFileMode` names, which it has from its creation on.
// - When `path` is a symbolic link, or a chain of them, the file at the end of the chain is
//   written (a relative link is taken from the folder that holds it) and the links stay as they
//   are. A link to a file that does not exist creates that file, as a save to its name would.
// Refused: a path naming a folder or anything other than a regular file, a file the user may not
// write, a chain of more than 40 links, a missing folder.
// False with a reason in `error` on failure; the reason names the file saved (the end of the
// chain of links), never the temporary file, which the user did not make. The old file is then
// unchanged (bytes and mode) and no temporary file is left behind. A save that is killed does
// leave its temporary file: the next save of the same file removes such leftovers (the user's own
// files of the temporary naming that no save in progress holds locked) before it writes.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error,
                                       NewFileMode newFileMode = NewFileMode::kFollowUmask);

}  // namespace sys
