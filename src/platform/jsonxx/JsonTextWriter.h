// Writes JSON text straight from the caller's data, with no document built in between, laid out
// byte for byte as Object::json() lays out the same values: two-space indentation, a name and its
// value separated by ": ", "{}" and "[]" for empty containers, texts as UTF-8 with the same
// escapes, whole numbers without a fraction and other numbers in their shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jsonxx {

// Appends one JSON value to a string through a small buffer of its own. The caller gives the
// members of each object in name order (bytewise), as Object keeps them, when the text is to
// match Object::json(); the writer does not sort. The text is complete in the string after
// Flush() or the writer's destruction.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : mOut(out) {}
  ~TextWriter() { Flush(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Containers: each value inside an object follows its Key().
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The name of the next member of the open object.
  void Key(std::string_view name);

  // UTF-8 text; a byte sequence that is not UTF-8 is written as Object::json() writes it (each
  // bad sequence as U+FFFD).
  void String(std::string_view utf8);
  // UTF-16 text, written as UTF-8. A lone surrogate throws std::range_error; the text written so
  // far is then incomplete.
  void String(std::u16string_view utf16);
  // A number as Value holds it: whole numbers up to 2^53 in magnitude as integers, others in
  // their shortest round-trip form; a number that is not finite is reported and written as null.
  void Number(double number);
  // An integer, as a Number of the same value would be written (exactly, for 32-bit ones).
  void Integer(std::int64_t number);
  void Boolean(bool flag);
  void Null();

  // Moves the buffered text to the string.
  void Flush();

 private:
  static constexpr std::size_t kBufferSize = 8192;

  // Room for n more bytes in the buffer (n at most kBufferSize).
  char* Room(std::size_t n) {
    if (kBufferSize - mUsed < n) Flush();
    return mBuffer + mUsed;
  }
  void Put(char c) {
    *Room(1) = c;
    ++mUsed;
  }
  void Put(std::string_view bytes);
  // The separator and indentation before a value, unless it follows its name.
  void BeginValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLineAndIndent();
  // The text in quotes, escaped.
  void Quoted(std::string_view utf8);
  void InvalidUtf8(std::string_view bytes);

  std::string& mOut;
  std::size_t mUsed = 0;
  int mDepth = 0;
  bool mEmpty = true;      // the innermost open container has no value yet
  bool mAfterKey = false;  // the next value is a member's, its name already written
  char mBuffer[kBufferSize];
};

}  // namespace jsonxx
