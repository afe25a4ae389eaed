// The one way every reader of outside data answers: either an owned object or the reason it was
// refused, a result code with a short text. Modelled on the "object or error" results of LLVM's
// object readers: the caller cannot take the object without asking first, nothing half-read is
// ever handed out, and the reason reaches whoever tells the user.
//
// The convention: a reader's entry point (a file, bytes, text or stored data in; an object out)
// returns ReadResult and throws nothing for bad input. Inside, the parts of a reader may throw
// their subsystem's typed exception, always carrying a text; the entry point turns each of those
// types, named one by one, into a ReadFailure. Where a component boundary can answer only a
// result code (a class object asked by a stream, an interface operation), the reason is written
// to the trace before the code is answered.
#pragma once

#include <string>
#include <utility>

#include "platform/Com.h"
#include "platform/ComPtr.h"

namespace rw {

// Why a reader refused its input. The text is short and specific ("cell record 3 is truncated")
// and never quotes the input, a key or deciphered data, so it may be shown and logged as it is.
struct ReadFailure {
  HRESULT code = E_FAIL;
  std::string text;
};

// An owned reference to a T read from outside data, or the ReadFailure that stopped the read.
// A result holds exactly one of the two: a success is never null and a failure never holds an
// object. Move-only, so the reference is never counted twice.
template <class T>
class [[nodiscard]] ReadResult {
 public:
  // A success. A null object (which no reader hands out) becomes the failure E_POINTER.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ReadResult(AlreadyAddRefed<U>&& object) : mObject(std::move(object)) {
    if (!mObject) mFailure = {E_POINTER, "the reader made no object"};
  }
  // A failure. A success code or an empty text is reported as a fault of the reader and kept
  // as E_FAIL with a general text, so a failure always reads as one.
  ReadResult(ReadFailure failure) : mFailure(std::move(failure)) {
    if (!RW_ASSERT_MSG(FAILED(mFailure.code), "a read failure needs a failure code")) mFailure.code = E_FAIL;
    if (!RW_ASSERT_MSG(!mFailure.text.empty(), "a read failure needs a text"))
      mFailure.text = "the read failed";
  }
  ReadResult(ReadResult&&) noexcept = default;
  ReadResult& operator=(ReadResult&&) noexcept = default;
  ReadResult(const ReadResult&) = delete;
  ReadResult& operator=(const ReadResult&) = delete;

  // True when the read gave an object.
  explicit operator bool() const { return static_cast<bool>(mObject); }
  // The object while this result still owns it; null for a failure or after Take.
  T* get() const { return mObject.get(); }
  T* operator->() const { return mObject.operator->(); }
  // Hands the owned reference on; the result is empty (neither object nor failure) afterwards.
  AlreadyAddRefed<T> Take() { return mObject.forget(); }

  // S_OK for a success, else the failure's code.
  HRESULT Code() const { return mObject ? S_OK : mFailure.code; }
  // Empty for a success, else the reason.
  const std::string& Text() const { return mFailure.text; }
  const ReadFailure& Failure() const { return mFailure; }

 private:
  ComPtr<T> mObject;
  ReadFailure mFailure{S_OK, std::string()};
};

}  // namespace rw
