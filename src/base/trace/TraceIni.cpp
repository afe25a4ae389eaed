// A small INI reader and writer for "trace.ini".
#include "base/trace/TraceIni.h"

#include <algorithm>

namespace tv::tracesys {

namespace {

// Tabs stay. Blanks inside keys and values go too, so "log level = 3" reads as key "loglevel" and
// value "3".
std::string StripBlanks(const std::string& line) {
  std::string stripped;
  stripped.reserve(line.size());
  std::copy_if(line.begin(), line.end(), std::back_inserter(stripped),
               [](char c) { return c != ' ' && c != '\r' && c != '\n'; });
  return stripped;
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadIniSection(
    std::istream& in, const std::string& section,
    const std::function<void(std::size_t lineNumber)>& onBadLine) {
  std::optional<std::map<std::string, std::string>> found;
  bool inSection = false;
  bool haveSection = false;
  std::string line;
  std::size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string text = StripBlanks(line);
    // Blanks are stripped first, so an indented comment is still a comment.
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text[0] == '[') {
      const std::size_t close = text.find(']');
      if (close == std::string::npos) {
        onBadLine(lineNumber);
        continue;
      }
      haveSection = true;
      // Only the text between "[" and the first "]" is compared, so "[Groups]x" matches the
      // section "Groups".
      inSection = text.compare(1, close - 1, section) == 0 && close - 1 == section.size();
      // A repeated section replaces the earlier one.
      if (inSection) found.emplace();
      continue;
    }
    const std::size_t equals = text.find('=');
    // Pairs under other sections are skipped without a report.
    if (equals == std::string::npos || !haveSection) {
      onBadLine(lineNumber);
      continue;
    }
    // The split is at the first "=", so "a=b=c" gives value "b=c". A repeated key keeps its last
    // value.
    if (inSection) (*found)[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // The result is empty when no header matched, and an empty map when the header matched but had
  // no pairs.
  return found;
}

void WriteIniSection(std::ostream& out, const std::string& section,
                     const std::map<std::string, std::string>& values) {
  out << '[' << section << "]\r\n";
  // The blanks around "=" are stripped again on reading, so a written section reads back to the
  // same map.
  for (const auto& [key, value] : values) out << key << " = " << value << "\r\n";
  out << "\r\n";
}

}  // namespace tv::tracesys
