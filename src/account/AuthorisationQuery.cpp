// Taking apart the sign-in redirect.
#include "account/AuthorisationQuery.h"

#include <string_view>
#include <vector>

#include "platform/Text.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsLoopbackHostValue(std::string_view value, int port) {
  if (port < 1) return false;
  const std::string host = LoopbackHost();
  const std::string portText = ":" + std::to_string(port);
  return value.size() == host.size() + portText.size() &&
         rw::text::CompareNoCase(value.substr(0, host.size()), host) == 0 &&
         value.substr(host.size()) == portText;
}

bool HasLoopbackHost(const std::string& request, int port) {
  const std::vector<std::string> lines = SplitString(request, '\n');
  int hostFields = 0;
  bool hostValid = false;
  bool lastFieldIsHost = false;
  // Line 0 is the request line; the header lines end at the first empty one.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (IsBlank(line.front())) {
      // A folded line continues the field above it: a Host value then holds a blank and text
      // after it, which no exact value has. A blank-only continuation adds nothing.
      if (lastFieldIsHost && !TrimBlanks(line).empty()) hostValid = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    lastFieldIsHost = colon != std::string_view::npos &&
                      rw::text::CompareNoCase(TrimBlanks(line.substr(0, colon)), "host") == 0;
    if (!lastFieldIsHost) continue;
    ++hostFields;
    // "Host : ..." is malformed: HTTP allows no blank between a field's name and its colon.
    hostValid = colon == 4 && IsLoopbackHostValue(TrimBlanks(line.substr(colon + 1)), port);
  }
  return hostFields == 1 && hostValid;
}

std::string RequestLineTarget(const std::string& request) {
  std::string line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> pieces = SplitString(line, ' ');
  return pieces.size() == 3 ? pieces[1] : std::string();
}

}  // namespace velmora::pass_gate
