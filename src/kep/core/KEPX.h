// The framework's own result codes with their fixed English texts, the translation of any result
// code into text, and the framework's exception KEP::XKEP.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/Com.h"

// Framework result codes (facility 4, codes 0x200 to 0x20D).
inline constexpr HRESULT KEP_E_MAP_IN_STREAM_BAD = static_cast<HRESULT>(0x80048200u);
inline constexpr HRESULT KEP_E_UINT_OVER_MAX_SIZE = static_cast<HRESULT>(0x80048201u);
inline constexpr HRESULT KEP_E_UINT_NOT_EQUAL = static_cast<HRESULT>(0x80048202u);
inline constexpr HRESULT KEP_E_ARRAY_INPUT_ERROR = static_cast<HRESULT>(0x80048203u);
inline constexpr HRESULT KEP_E_BAD_VERSION_NUMBER = static_cast<HRESULT>(0x80048204u);
inline constexpr HRESULT KEP_E_NEED_VERSION_UPDATE = static_cast<HRESULT>(0x80048205u);
inline constexpr HRESULT KEP_E_INVALID_VERSION_NUMBER = static_cast<HRESULT>(0x80048206u);
inline constexpr HRESULT KEP_E_DISK_FULL = static_cast<HRESULT>(0x80048207u);
inline constexpr HRESULT KEP_E_MEMMAP_CORRUPTED_REGION = static_cast<HRESULT>(0x80048208u);
inline constexpr HRESULT KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT = static_cast<HRESULT>(0x80048209u);
inline constexpr HRESULT KEP_E_TOO_MANY_DOCUMENTS_OPEN = static_cast<HRESULT>(0x8004820Au);
inline constexpr HRESULT KEP_E_DOCUMENT_ALREADY_OPEN = static_cast<HRESULT>(0x8004820Bu);
inline constexpr HRESULT KEP_E_UNSUPPORTED_OLD_FILE_VERSION = static_cast<HRESULT>(0x8004820Cu);
inline constexpr HRESULT KEP_E_GENERAL_FILE_READ_ERROR = static_cast<HRESULT>(0x8004820Du);

// The fixed text of a framework code (0x80048200 to 0x8004820D); an empty text for any other code.
const char* KEPErrorText(HRESULT code);

// The text of any result code: the framework's own text for its 14 codes, otherwise the system's
// message for the code (for a Win32 code, facility 7, the message of its low 16 bits). The system
// messages are a small built-in table of the common COM codes; a code it does not hold gets
// "Unknown error 0x" followed by its eight upper-case hexadecimal digits. Safe on any thread.
std::string HResultText(HRESULT code);

// A system error number as a result code: a value above 0 becomes 0x80070000 plus its low 16 bits,
// 0 or below is returned unchanged.
HRESULT HResultFromWin32Error(std::int32_t error);

// The calling thread's last system error (errno, translated to the matching Win32 error number)
// as a result code, as HResultFromWin32Error.
HRESULT HResultFromLastError();

namespace KEP {

// The framework's exception: a result code and its text. Thrown by value; whoever started the
// user's action catches it and shows the text.
class XKEP : public std::exception {
 public:
  // The code with its HResultText.
  explicit XKEP(HRESULT code);
  // E_FAIL with the given text.
  static XKEP WithText(std::string text);
  // The code with a text of the thrower's own (a reason more specific than the code's text).
  static XKEP WithCode(HRESULT code, std::string text);
  // The calling thread's last system error (HResultFromLastError) with its HResultText.
  static XKEP FromLastError();

  HRESULT Code() const { return mCode; }
  const std::string& Text() const { return mText; }
  const char* what() const noexcept override { return mText.c_str(); }

 private:
  XKEP(HRESULT code, std::string text) : mCode(code), mText(std::move(text)) {}

  HRESULT mCode;
  std::string mText;
};

}  // namespace KEP
