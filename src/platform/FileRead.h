// Reading a whole file of outside data with a bound: only regular files are read, a file larger
// than the caller's limit is refused before anything is read, and a file that grows while it is
// read stops at the limit, so no file can make the program allocate without bound or wait on a
// pipe or a device. Kept in the platform layer so that structured storage reads compound files the
// same way; base code includes base/sys/FileRead.h.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

enum class FileReadStatus {
  kRead,        // the whole file is in the bytes
  kNotFound,    // no file at the path: the file, or a folder on its way, is missing
  kCannotOpen,  // no permission, too many open files, ...
  kFolder,      // the path names a folder
  kNotRegular,  // a device, pipe or socket
  kTooLarge,    // larger than the limit, before or while it was read
  kReadError,   // reading failed part-way
};

// Reads the whole regular file at `path` (UTF-8) into `bytes`. Anything but kRead leaves `bytes`
// empty and puts a short reason into `reason` (the system's text for the error where there is
// one; never the path, never the file's content). Opening never blocks: a pipe without writer
// or a device is refused by its type before any read.
FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes,
                             std::string& reason);

}  // namespace sys
