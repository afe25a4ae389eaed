// INI reading and writing.
#include "base/util/IniParser.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace utl::parse {

// The message reads "INI line N: reason", and the number is also kept on its own for LineNumber.
XIniError::XIniError(std::size_t lineNumber, const std::string& reason)
    : std::runtime_error("INI line " + std::to_string(lineNumber) + ": " + reason), mLineNumber(lineNumber) {}

void IniSection::SetBool(const std::string& key, bool flag) { Set(key, BoolText(flag)); }

const std::string* IniSection::Find(const std::string& key) const {
  const auto it = mValues.find(key);
  return it == mValues.end() ? nullptr : &it->second;
}

// operator[] finds or creates the map slot, and assigning a new unique_ptr destroys any section
// already there; a pointer or reference taken earlier to that section then names a deleted object.
IniSection& IniOptions::AddSection(const std::string& name) {
  auto& slot = mSections[name];
  slot = std::make_unique<IniSection>();
  return *slot;
}

IniSection* IniOptions::FindSection(const std::string& name) {
  const auto it = mSections.find(name);
  return it == mSections.end() ? nullptr : it->second.get();
}

const IniSection* IniOptions::FindSection(const std::string& name) const {
  const auto it = mSections.find(name);
  return it == mSections.end() ? nullptr : it->second.get();
}

// Both maps iterate in key order, so the same options always produce the same text, whatever order
// they were added in.
void IniOptions::Write(std::ostream& os) const {
  for (const auto& [name, section] : mSections) {
    os << '[' << name << "]\r\n";
    for (const auto& [key, value] : section->Values()) os << key << " = " << value << "\r\n";
    os << "\r\n";
  }
}

// The whole text is built in memory first, so WriteFileAtomically is handed complete content in a
// single call.
bool IniOptions::WriteFile(const std::string& path, std::string& error, sys::NewFileMode newFileMode) const {
  std::ostringstream text;
  Write(text);
  return sys::WriteFileAtomically(path, text.str(), error, newFileMode);
}

// endLine raises mLineNumber before it calls ProcessLine or OnLongLine, so the first line is 1
// during its call, and the count goes back to 0 on every normal return.
void LineReader::Read(std::istream& is, const ReadLimits& limits) {
  std::string line;
  bool tooLong = false;
  mLineNumber = 0;
  const auto endLine = [&] {
    ++mLineNumber;
    if (tooLong) {
      OnLongLine();
    } else {
      ProcessLine(line);
    }
    line.clear();
    tooLong = false;
  };
  // Appends part of a line unless the line has grown past the limit, which drops what it held.
  const auto append = [&](const char* begin, const char* end) {
    if (tooLong) return;
    const auto size = static_cast<std::size_t>(end - begin);
    // Written as a subtraction so that line.size() + size cannot overflow; line.size() never
    // exceeds the limit, so the difference never wraps. For example, with a limit of 10, 8 bytes
    // held and a 3-byte piece, 3 > 2 and the line is marked too long.
    if (size > limits.maxLineLength - line.size()) {
      tooLong = true;
      // Swapping with an empty string gives the memory back, where clear would keep the capacity.
      std::string().swap(line);
      return;
    }
    line.append(begin, end);
  };

  char buffer[16384];
  std::size_t total = 0;
  while (true) {
    // With the default SIZE_MAX limit this is always the buffer size; near the limit it shrinks,
    // so total never passes maxBytes.
    const std::size_t wanted = std::min(sizeof(buffer), limits.maxBytes - total);
    if (wanted == 0) {
      // Peeking tells a stream of exactly maxBytes, which ends normally, apart from a longer one
      // that reports the size limit.
      if (is.peek() != std::char_traits<char>::eof()) {
        OnSizeLimit();
        // No endLine call here: the partly read line goes to neither ProcessLine nor OnLongLine.
        mLineNumber = 0;
        return;  // the cut line is dropped
      }
      break;
    }
    is.read(buffer, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(is.gcount());
    if (got == 0) break;
    total += got;
    const char* begin = buffer;
    const char* const end = buffer + got;
    // Each line feed in the buffer ends a line. Bytes after the last feed stay in `line` and are
    // joined with the next buffer, so a line that spans two reads arrives whole.
    for (const char* feed; (feed = std::find(begin, end, '\n')) != end; begin = feed + 1) {
      append(begin, feed);
      endLine();
    }
    append(begin, end);
  }
  // A last line without a line feed counts, as with std::getline.
  if (!line.empty() || tooLong) endLine();
  mLineNumber = 0;
}

// Stripping removes spaces everywhere, not only at the ends, so "a b = c d" gives key "ab" and
// value "cd"; tabs are kept.
void IniStreamReader::ProcessLine(const std::string& line) {
  const std::string text = StripBlanks(line);
  if (text.empty() || text[0] == ';' || text[0] == '#') return;
  if (text[0] == '[') {
    const std::size_t close = text.find(']');
    // Text after the first ']' is ignored, so "[a]x" opens section "a", and "[]" opens a section
    // with an empty name.
    if (close == std::string::npos) throw XIniError(mLineNumber, "section header without ']'");
    OnSection(text.substr(1, close - 1));
    return;
  }
  // Only the first '=' splits, so "k=a=b" gives key "k" and value "a=b"; "=x" gives an empty key.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) throw XIniError(mLineNumber, "line is neither a section header nor key = value");
  OnValue(text.substr(0, equals), text.substr(equals + 1));
}

// The whole stream is read inside the constructor, so an XIniError leaves the constructor, and the
// sections read before it stay in the options.
IniOptionsReader::IniOptionsReader(std::istream& is, IniOptions& options) : mOptions(options) { Read(is); }

// mCurrent points into mOptions, so later pairs go to this section until the next header; a
// repeated header starts a new, empty section.
void IniOptionsReader::OnSection(const std::string& name) { mCurrent = &mOptions.AddSection(name); }

void IniOptionsReader::OnValue(const std::string& key, const std::string& value) {
  if (mCurrent == nullptr) return;  // no section to hold it
  mCurrent->Set(key, value);
}

void ReadIni(IniOptions& options, std::istream& is) { IniOptionsReader reader(is, options); }

bool ReadIniFile(IniOptions& options, const std::string& path) {
  // Binary mode keeps any carriage returns in the lines, and StripBlanks then removes them.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  ReadIni(options, file);
  // Reading to the end always sets eofbit and may set failbit, so only badbit counts as a read
  // failure.
  return !file.bad();
}

std::string StripBlanks(std::string_view line) {
  std::string result;
  result.reserve(line.size());
  for (const char c : line) {
    if (c != ' ' && c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

const char* BoolText(bool flag) { return flag ? "true" : "false"; }

// The exact reverse of BoolText's "true": "True", "1" and " true" all read as false.
bool IsTrueText(std::string_view text) { return text == "true"; }

}  // namespace utl::parse
