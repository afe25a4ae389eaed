// Address checks through libcurl's own URL parser.
#include "webapi/AddressPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace velmora::pass_gate {

namespace {

// The deleter lets every return path free the parsed URL through curl_url_cleanup.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // curl_url_get allocates the text, which is copied and then freed with curl_free. A part the
  // address does not have comes back as an error and so as nullopt, which IsServiceOrigin relies
  // on.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Parses an absolute address; nothing for text that libcurl would not take as one.
UrlHandle Parse(const std::string& address) {
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  // No default scheme: an address must say https or http itself.
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

bool SchemeAndHostPermitted(CURLU* url) {
  const std::optional<std::string> scheme = Part(url, CURLUPART_SCHEME);
  const std::optional<std::string> host = Part(url, CURLUPART_HOST);
  // An address without a host, or with an empty host, is refused for every scheme.
  if (!scheme || !host || host->empty()) return false;
  const std::string lowerScheme = Lower(*scheme);
  if (lowerScheme == "https") return true;
  return lowerScheme == "http" && IsLoopbackHost(*host);
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  const std::string lower = Lower(host);
  // The IPv6 loopback is accepted both with and without brackets.
  if (lower == "localhost" || lower == "[::1]" || lower == "::1") return true;
  // 127.a.b.c with four decimal fields of at most three digits.
  if (lower.rfind("127.", 0) != 0) return false;
  int fields = 0;
  std::size_t start = 0;
  while (start <= lower.size()) {
    const std::size_t dot = std::min(lower.find('.', start), lower.size());
    const std::string field = lower.substr(start, dot - start);
    const auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (field.empty() || field.size() > 3 || !std::all_of(field.begin(), field.end(), isDigit)) return false;
    // At most three digits reach stoi, so it cannot overflow. "300" passes the digit check but is
    // refused here.
    if (std::stoi(field) > 255) return false;
    ++fields;
    start = dot + 1;
  }
  return fields == 4;
}

bool IsPermittedAddress(const std::string& address) {
  const UrlHandle url = Parse(address);
  return url && SchemeAndHostPermitted(url.get());
}

bool IsServiceOrigin(const std::string& address) {
  if (address.empty() || address.back() == '/') return false;
  const UrlHandle url = Parse(address);
  if (!url || !SchemeAndHostPermitted(url.get())) return false;
  const std::optional<std::string> path = Part(url.get(), CURLUPART_PATH);
  if (path && *path != "/" && !path->empty()) return false;
  for (const CURLUPart part : {CURLUPART_QUERY, CURLUPART_FRAGMENT, CURLUPART_USER, CURLUPART_PASSWORD}) {
    // Any of these parts that libcurl reports as present makes the address not an origin.
    if (Part(url.get(), part)) return false;
  }
  return true;
}

}  // namespace velmora::pass_gate
