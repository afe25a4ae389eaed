// Whole-file replacement that every save of the program goes through: a file is replaced whole or
// not at all, and keeps what the user had (its mode, the links that lead to it).
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Writes the bytes to a temporary file beside the file that `path` names, flushes them to disk and
// renames the temporary file over it, so that an existing file is replaced whole or not at all.
// - A file that exists keeps its permission bits (and, where the system allows it, its owner and
//   group). A new file gets the mode that the umask allows, 0666 & ~umask.
// - When `path` is a symbolic link, or a chain of them, the file at the end of the chain is
//   written (a relative link is taken from the folder that holds it) and the links stay as they
//   are. A link to a file that does not exist creates that file, as a save to its name would.
// Refused: a path naming a folder or anything other than a regular file, a file the user may not
// write, a chain of more than 40 links, a missing folder.
// False with a reason in `error` on failure; the old file is then unchanged (bytes and mode) and
// no temporary file is left behind.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace sys
