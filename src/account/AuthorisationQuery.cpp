// Taking apart the sign-in redirect.
#include "account/AuthorisationQuery.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "webapi/AccountText.h"
#include "webapi/LoopbackAddress.h"

namespace velmora::pass_gate {

bool ReadAuthorisationQuery(const std::string& target, AuthorisationQuery& query) {
  std::size_t position = target.find('?');
  if (position == std::string::npos) return false;
  while (true) {
    const std::size_t equals = target.find('=', position);
    if (equals == std::string::npos) break;
    const std::string key = target.substr(position + 1, equals - position - 1);
    const std::size_t amp = target.find('&', equals);
    std::string value =
        target.substr(equals + 1, amp == std::string::npos ? std::string::npos : amp - equals - 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (key == "code") query.code = value;
    if (key == "state") query.state = value;
    if (key == "error") query.error = value;
    if (key == "error_description") query.errorDescription = value;
    if (amp == std::string::npos) break;
    position = amp;
  }
  return true;
}

namespace {

// A decimal number at the start of the text (optional sign, then digits); false when there is
// none or it does not fit 32 bits.
bool LeadingNumber(const std::string& text, long& number) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && errno != ERANGE && number >= INT_MIN && number <= INT_MAX;
}

}  // namespace

bool IsLoopbackHostLine(const std::string& line, int port) {
  if (line.find("Host: ") == std::string::npos) return false;
  const std::vector<std::string> pieces = SplitString(RemoveWhitespace(line), ':');
  long number = 0;
  return pieces.size() == 3 && pieces[1] == LoopbackHost() && LeadingNumber(pieces[2], number) &&
         number == port;
}

bool HasLoopbackHost(const std::string& request, int port) {
  for (const std::string& line : SplitString(request, '\n')) {
    if (IsLoopbackHostLine(line, port)) return true;
  }
  return false;
}

std::string RequestLineTarget(const std::string& request) {
  std::string line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> pieces = SplitString(line, ' ');
  return pieces.size() == 3 ? pieces[1] : std::string();
}

}  // namespace velmora::pass_gate
