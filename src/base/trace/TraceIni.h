// Reading and writing the group switches of "trace.ini".
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace tv::tracesys {

// The keys and values of one section of an INI text, or none when the section is absent.
// Blanks (spaces, carriage returns) are removed from every line; lines starting with ";" or "#"
// are comments. A malformed line (a header without "]", a line without "=", a pair before any
// section header) is skipped and passed, with its 1-based number, to `onBadLine`; reading goes on.
std::optional<std::map<std::string, std::string>> ReadIniSection(
    std::istream& in, const std::string& section,
    const std::function<void(std::size_t lineNumber)>& onBadLine);

// Writes one section: "[name]", then "key = value" in ascending key order, then an empty line;
// every line ends in "\r\n".
void WriteIniSection(std::ostream& out, const std::string& section,
                     const std::map<std::string, std::string>& values);

}  // namespace tv::tracesys
