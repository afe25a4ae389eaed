// Framework error texts, result-code texts and the framework's exception.
#include "kep/core/KEPX.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::uint32_t kFirstFrameworkCode = 0x80048200u;

// Indexed by code - 0x80048200.
constexpr const char* errorMsg[] = {
    "Map in stream bad",
    "Uint over max size",
    "Uint not equal",
    "Array input error",
    "Bad Version number",
    "Need Version update",
    "Invalid Version Number",
    "Disk Full",
    "Growable MemMap Corrupted Region",
    "Unable To Create Streamed Object",
    "Too Many Documents Open",
    "Document Already Open",
    "Unsupported Old File Version",
    "General File Read Error",
};
constexpr std::uint32_t kFrameworkCodeCount = sizeof(errorMsg) / sizeof(errorMsg[0]);
static_assert(kFrameworkCodeCount == 14);

struct SystemMessage {
  std::uint32_t id;
  const char* text;
};

// The system messages of the common codes, keyed by message id: a Win32 code (facility 7) is
// looked up by its low 16 bits, every other code by itself. It holds every Win32 error number the
// program itself produces (the errno translation below, the fixture readers, the resource layer).
constexpr SystemMessage kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},  // E_OUTOFMEMORY
    {19, "The media is write protected."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},  // E_INVALIDARG
    {112, "There is not enough space on the disk."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {223, "The file is too large."},
    {1814, "The specified resource name cannot be found in the image file."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004005u, "Unspecified error"},
    {0x80030002u, "The file could not be found."},
};

bool IsFrameworkCode(std::uint32_t code) { return code - kFirstFrameworkCode < kFrameworkCodeCount; }

std::string SystemMessageText(std::uint32_t code) {
  const std::uint32_t facility = (code >> 16) & 0x1FFF;
  const std::uint32_t messageId = facility == 7 ? (code & 0xFFFF) : code;
  for (const SystemMessage& message : kSystemMessages) {
    if (message.id == messageId) return message.text;
  }
  char text[32];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(code));
  return text;
}

// The Win32 error numbers of the errno values that file and memory operations report.
struct ErrnoToWin32 {
  int error;
  std::int32_t win32;
};
constexpr ErrnoToWin32 kWin32Errors[] = {
    {ENOENT, 2},          // ERROR_FILE_NOT_FOUND
    {ENOTDIR, 3},         // ERROR_PATH_NOT_FOUND
    {EMFILE, 4},          // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},          // ERROR_TOO_MANY_OPEN_FILES
    {EACCES, 5},          // ERROR_ACCESS_DENIED
    {EPERM, 5},           // ERROR_ACCESS_DENIED
    {EBADF, 6},           // ERROR_INVALID_HANDLE
    {ENOMEM, 14},         // ERROR_OUTOFMEMORY
    {EROFS, 19},          // ERROR_WRITE_PROTECT
    {EBUSY, 32},          // ERROR_SHARING_VIOLATION
    {EEXIST, 80},         // ERROR_FILE_EXISTS
    {EINVAL, 87},         // ERROR_INVALID_PARAMETER
    {ENOSPC, 112},        // ERROR_DISK_FULL
    {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
};

// 0 stays 0; an errno value without a Win32 counterpart is a general failure (ERROR_GEN_FAILURE).
std::int32_t Win32ErrorFromErrno(int error) {
  if (error == 0) return 0;
  for (const ErrnoToWin32& entry : kWin32Errors) {
    if (entry.error == error) return entry.win32;
  }
  return 31;
}

}  // namespace

const char* KEPErrorText(HRESULT code) {
  const auto value = static_cast<std::uint32_t>(code);
  return IsFrameworkCode(value) ? errorMsg[value - kFirstFrameworkCode] : "";
}

std::string HResultText(HRESULT code) {
  const auto value = static_cast<std::uint32_t>(code);
  // Only the 14 framework codes use the framework table: other facility-4 codes with bit 15 or
  // bit 9 set would index past its end.
  if (IsFrameworkCode(value)) return errorMsg[value - kFirstFrameworkCode];
  return SystemMessageText(value);
}

HRESULT HResultFromWin32Error(std::int32_t error) {
  if (error <= 0) return error;
  return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

HRESULT HResultFromLastError() { return HResultFromWin32Error(Win32ErrorFromErrno(errno)); }

namespace KEP {

XKEP::XKEP(HRESULT code) : mCode(code), mText(HResultText(code)) {}

XKEP XKEP::WithText(std::string text) { return XKEP(E_FAIL, std::move(text)); }

XKEP XKEP::WithCode(HRESULT code, std::string text) { return XKEP(code, std::move(text)); }

XKEP XKEP::FromLastError() { return XKEP(HResultFromLastError()); }

}  // namespace KEP
