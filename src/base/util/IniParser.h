// INI text: a line reader, the interpreter that sorts lines into comments, section headers and
// key = value pairs, an options reader that keeps them in ordered maps, and the writer.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/sys/AtomicFile.h"

namespace utl::parse {

// Thrown for a malformed line: a section header without "]" or a pair line without "=".
class XIniError : public std::runtime_error {
 public:
  XIniError(std::size_t lineNumber, const std::string& reason);
  // 1-based number of the failing line (0 when the line was handed in on its own).
  std::size_t LineNumber() const { return mLineNumber; }

 private:
  std::size_t mLineNumber;
};

// Keys to values, unique keys in byte order.
class IniSection {
 public:
  using Map = std::map<std::string, std::string>;

  void Set(const std::string& key, const std::string& value) { mValues[key] = value; }
  void SetBool(const std::string& key, bool flag);
  // The value of the key, or null.
  const std::string* Find(const std::string& key) const;
  const Map& Values() const { return mValues; }

 private:
  Map mValues;
};

class IniOptions {
 public:
  // A new, empty section; one of the same name is replaced and its keys are lost.
  IniSection& AddSection(const std::string& name);
  IniSection* FindSection(const std::string& name);
  const IniSection* FindSection(const std::string& name) const;

  // Sections in name order, each as "[name]", its pairs as "key = value" in key order and an
  // empty line; every line ends in "\r\n".
  void Write(std::ostream& os) const;

  // Writes the text to a temporary file beside the path and renames it into place, so the old
  // file stays whole until the new one is complete; a new file gets the mode `newFileMode` names
  // (see sys::WriteFileAtomically). False with a reason in error on failure.
  [[nodiscard]] bool WriteFile(const std::string& path, std::string& error,
                               sys::NewFileMode newFileMode = sys::NewFileMode::kFollowUmask) const;

  std::map<std::string, std::unique_ptr<IniSection>> mSections;
};

// Bounds on what LineReader::Read takes from a stream of outside data.
struct ReadLimits {
  // Bytes read at most; a line cut by this bound is dropped.
  std::size_t maxBytes = SIZE_MAX;
  // Longest line handed to ProcessLine; a longer one is skipped without being kept whole.
  std::size_t maxLineLength = SIZE_MAX;
};

// Feeds a stream to ProcessLine line by line (without the line feed; a carriage return before it
// stays in the line).
class LineReader {
 public:
  virtual ~LineReader() = default;
  void Read(std::istream& is) { Read(is, ReadLimits{}); }
  // Reads within the limits: memory stays within maxLineLength whatever the stream holds.
  void Read(std::istream& is, const ReadLimits& limits);
  virtual void ProcessLine(const std::string& line) = 0;
  // Called for each line longer than the limit (mLineNumber is its number); the default skips it.
  virtual void OnLongLine() {}
  // Called once when reading stops at maxBytes with more in the stream; the default does nothing.
  virtual void OnSizeLimit() {}

 protected:
  // Number of the line being processed, 1-based (0 outside Read).
  std::size_t mLineNumber = 0;
};

// Interprets INI lines and hands sections and pairs to its subclass.
class IniStreamReader : public LineReader {
 public:
  // Throws XIniError for a header without "]" and for a non-comment line without "=".
  void ProcessLine(const std::string& line) override;
  virtual void OnSection(const std::string& name) = 0;
  virtual void OnValue(const std::string& key, const std::string& value) = 0;
};

// Stores what it reads in an IniOptions. A pair before the first section header is ignored.
class IniOptionsReader : public IniStreamReader {
 public:
  explicit IniOptionsReader(IniOptions& options) : mOptions(options) {}
  // Reads the whole stream into the options; throws XIniError as Read does.
  IniOptionsReader(std::istream& is, IniOptions& options);

  void OnSection(const std::string& name) override;
  void OnValue(const std::string& key, const std::string& value) override;

 private:
  IniSection* mCurrent = nullptr;
  IniOptions& mOptions;
};

// Reads the whole stream into the options. Throws XIniError at the first malformed line; the
// lines before it stay stored.
void ReadIni(IniOptions& options, std::istream& is);

// Reads a file into the options. False when the file cannot be opened or read; throws XIniError
// for a malformed line.
bool ReadIniFile(IniOptions& options, const std::string& path);

// The line with every space, carriage return and line feed removed (tabs stay).
std::string StripBlanks(std::string_view line);

// "true" or "false".
const char* BoolText(bool flag);
// True only for exactly "true".
bool IsTrueText(std::string_view text);

}  // namespace utl::parse
