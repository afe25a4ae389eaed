// The transports that perform a WebApiRequest: over HTTPS with libcurl, or nowhere at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "webapi/WebApiRequest.h"

struct curl_slist;

namespace velmora::pass_gate::internal {

// The bounds of every transfer, so that no answer can fill memory or hold the account worker: a
// transfer that connects too slowly, stalls, lasts too long or brings too many bytes is ended
// and its Response is a connection error (status 0).
struct TransferLimits {
  // Time allowed for the connection (TCP and TLS).
  long connectTimeoutSeconds = 10;
  // A transfer that moves less than one byte per second on average over this long has stalled.
  long stallSeconds = 15;
  // The whole transfer of a service answer (JSON), and of a file download (the account picture).
  long answerTimeoutMs = 30'000;
  long downloadTimeoutMs = 90'000;
  // The largest body kept: service answers are a few kilobytes, the picture a few hundred.
  std::size_t maxAnswerBytes = 4u << 20;
  std::size_t maxDownloadBytes = 8u << 20;
};

// The limits every transport reads when it starts a transfer (the defaults above until changed).
TransferLimits CurrentTransferLimits();
// Replaces them for the process; tests shorten the times.
void SetTransferLimits(const TransferLimits& limits);

// The error texts of a transfer ended by its limits.
inline constexpr const char* kTimedOutError = "Connection error: 7c41e2d9b05a";
inline constexpr const char* kTooLargeError = "Connection error: c8f3a61e4d27";

// The certificate authorities a transfer trusts when the deployment names an extra CA file: the
// system's bundle (SSL_CERT_FILE when set, else libcurl's own bundle) followed by the extra file,
// as one PEM text. Empty when neither can be read.
std::string TrustedAuthoritiesPem(const std::string& extraCaFile);
// The system's CA folder: SSL_CERT_DIR when set, else libcurl's own (may be empty).
std::string SystemCaFolder();

// A request's transport; belongs to exactly one request.
class WebApiRequest::Pimpl {
 public:
  virtual ~Pimpl() = default;
  // Performs the request once and fills its Response.
  virtual void Perform(const std::string& accessToken) = 0;
  // Asks for the transfer to be abandoned; returns at once, from any thread.
  virtual void Cancel() = 0;
};

// Sends the request with libcurl's multi interface, in waits of at most a second, so that Cancel
// takes effect within about a second even when the server is silent.
//
// Only https addresses (and http for a loopback host) are used; redirects may lead only to https.
// Certificates are always verified: against the system's authorities and, when the deployment
// configuration names one ([account] extra_ca_file), that file's as well. Every transfer is
// bounded in time and size (TransferLimits). Nothing of a transfer (tokens,
// codes, bodies) is logged, and libcurl's verbose mode stays off.
//
// Outcomes (the request's Response):
// - never started (cancelled beforehand, an address refused, a failed option set-up): unchanged,
//   "Not executed";
// - the loop saw the cancel flag, or libcurl abandoned the transfer for it: "Cancelled", status 0;
// - no HTTP answer: status 0, empty body, "Connection error: ..." or the system's error text;
// - a transfer ended by its limits: status 0, kTimedOutError or kTooLargeError;
// - an answer whose transfer did not complete (a body cut short): status 0, "Connection error: "
//   and libcurl's text;
// - status 400 or above: the answer's body as error text; below 400: body and content type.
class WebApiRequest::CurlPimpl : public WebApiRequest::Pimpl {
 public:
  explicit CurlPimpl(WebApiRequest& request);
  ~CurlPimpl() override;

  void Perform(const std::string& accessToken) override;
  void Cancel() override;

 private:
  bool Setup(const std::string& accessToken);
  void MapResult(long responseCode, bool haveResponseCode, bool loopFailed, bool transferDone,
                 int transferResult);
  void ReleaseHeaderList();

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

  WebApiRequest& mRequest;
  std::vector<std::string> mHeaderLines;
  curl_slist* mHeaderList = nullptr;
  std::string mBody;
  std::size_t mReadPosition = 0;
  std::string mReceivedBody;
  std::string mReceivedContentType;
  std::string mUrl;
  std::string mUserAgent;
  std::string mCaFile;
  std::string mCaPem;
  std::string mCaFolder;
  std::size_t mMaxBodyBytes = 0;
  bool mTooLarge = false;
  void* mEasy = nullptr;   // CURL*
  void* mMulti = nullptr;  // CURLM*
  int mSetupResult = 0;
  int mMultiResult = 0;
  std::atomic<bool> mCancel{false};
  bool mCancelled = false;
};

// Sends nothing: the Response becomes a success (status 200, content type "text/plain").
class WebApiRequest::NoOpPimpl : public WebApiRequest::Pimpl {
 public:
  explicit NoOpPimpl(WebApiRequest& request) : mRequest(request) {}
  void Perform(const std::string& accessToken) override;
  void Cancel() override {}

 private:
  WebApiRequest& mRequest;
};

// The content type carried by one received header line, or nothing when the line is not a
// content-type line ("Content-Type:", "content-type:" or "Content-type:"): the line's last
// blank-separated piece without white space.
bool ContentTypeFromHeaderLine(const std::string& line, std::string& contentType);

}  // namespace velmora::pass_gate::internal
