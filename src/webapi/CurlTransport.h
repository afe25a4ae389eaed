// The transports that perform a WebApiRequest: over HTTPS with libcurl, or nowhere at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "webapi/WebApiRequest.h"

struct curl_slist;

namespace velmora::pass_gate::internal {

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
// configuration names one ([account] extra_ca_file), that file's. Nothing of a transfer (tokens,
// codes, bodies) is logged, and libcurl's verbose mode stays off.
//
// Outcomes (the request's Response):
// - never started (cancelled beforehand, an address refused, a failed option set-up): unchanged,
//   "Not executed";
// - the loop saw the cancel flag, or libcurl abandoned the transfer for it: "Cancelled", status 0;
// - no HTTP answer: status 0, empty body, "Connection error: ..." or the system's error text;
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
