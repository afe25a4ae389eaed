// One call to the account service: what to send (method, address, header lines, body), the
// Response it ends in, its completion, and the transport that performs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "webapi/DecodedJwt.h"
#include "webapi/Response.h"

namespace velmora::pass_gate::internal {

enum class HttpMethod : int { Delete = 0, Get = 1, Head = 2, Post = 3, PostChunked = 4 };
enum class BodyFormat : int { Form = 0, Json = 1 };

using ResponseCallback = std::function<void(const Response&)>;
using BodyParameterList = std::vector<std::pair<std::string, nlohmann::json>>;

class WebApiRequest {
 public:
  class Pimpl;
  class CurlPimpl;
  class NoOpPimpl;

  // The Response starts as "Not executed"; the transport is a libcurl transport.
  explicit WebApiRequest(ResponseCallback completion);
  WebApiRequest(const WebApiRequest&) = delete;
  WebApiRequest& operator=(const WebApiRequest&) = delete;
  // Releases the transport, then the completion (without calling it), then the Response.
  virtual ~WebApiRequest();

  // The worker may take the request now.
  virtual bool IsReady() const { return true; }
  // The answer body is a token response to store.
  virtual bool UpdatesTokens() const { return false; }
  // The answer is acceptable; identityToken is the current identity token, or null when no user is
  // signed in.
  virtual bool ValidateResponse(const DecodedJwt* identityToken) const;
  // A successful run signs the user out.
  virtual bool IsLogout() const { return false; }
  virtual HttpMethod Method() const = 0;
  virtual std::string Url() const = 0;
  // Complete header lines ("Name: value"), without line ends.
  virtual std::vector<std::string> Headers(const std::string& accessToken) const = 0;
  virtual BodyFormat BodyEncoding() const = 0;
  virtual BodyParameterList BodyParameters() const = 0;
  virtual bool FollowRedirects() const { return true; }
  // The answer is a file (larger size and time limits than a service answer).
  virtual bool IsFileDownload() const { return false; }

  // Performs the request once with the access token; the Response is filled when it returns.
  void Perform(const std::string& accessToken);
  // Asks the transport to abandon the transfer; callable from any thread at any time.
  void Cancel();
  const Response& GetResponse() const { return mResponse; }
  const ResponseCallback& Completion() const { return mCompletion; }

  // The body text for BodyEncoding and BodyParameters: form text of the string parameters, or
  // one JSON object (four-blank indent) of the string and object parameters; empty for text that
  // is not valid UTF-8 in a JSON body.
  std::string EncodeBody() const;

 protected:
  // Replaces the transport (the no-op requests install one that never touches the network).
  void InstallTransport(std::unique_ptr<Pimpl> transport);
  // Replaces the Response (transports, and requests that end without a transfer).
  void SetResponse(Response response) { mResponse = std::move(response); }

 private:
  friend class CurlPimpl;
  friend class NoOpPimpl;

  Response mResponse;
  ResponseCallback mCompletion;
  std::unique_ptr<Pimpl> mTransport;
};

// A GET without header lines or body parameters unless a class adds them.
class WebApiGetRequest : public WebApiRequest {
 public:
  using WebApiRequest::WebApiRequest;
  HttpMethod Method() const override { return HttpMethod::Get; }
  std::vector<std::string> Headers(const std::string&) const override { return {}; }
  BodyFormat BodyEncoding() const override { return BodyFormat::Form; }
  BodyParameterList BodyParameters() const override { return {}; }
};

// A POST of form parameters without extra header lines.
class WebApiFormPostRequest : public WebApiRequest {
 public:
  using WebApiRequest::WebApiRequest;
  HttpMethod Method() const override { return HttpMethod::Post; }
  std::vector<std::string> Headers(const std::string&) const override { return {}; }
  BodyFormat BodyEncoding() const override { return BodyFormat::Form; }
};

// Sends nothing; its Response is a success (status 200). Lets the worker pass once through its loop.
class WebApiNoOpRequest : public WebApiRequest {
 public:
  explicit WebApiNoOpRequest(ResponseCallback completion);
  HttpMethod Method() const override { return HttpMethod::Get; }
  std::string Url() const override { return {}; }
  std::vector<std::string> Headers(const std::string&) const override { return {}; }
  BodyFormat BodyEncoding() const override { return BodyFormat::Json; }
  BodyParameterList BodyParameters() const override { return {}; }
};

// A no-op whose successful run signs the user out.
class WebApiLogoutRequest : public WebApiNoOpRequest {
 public:
  using WebApiNoOpRequest::WebApiNoOpRequest;
  bool IsLogout() const override { return true; }
};

// Exchanges an authorisation code for tokens (PKCE); the answer's identity token must carry the
// nonce of the attempt.
class WebApiCodeFlowTokenRequest : public WebApiFormPostRequest {
 public:
  WebApiCodeFlowTokenRequest(std::string base, std::string clientId, std::string code,
                             std::string codeVerifier, std::string nonce, int listenerPort,
                             ResponseCallback completion);
  bool UpdatesTokens() const override { return true; }
  bool ValidateResponse(const DecodedJwt* identityToken) const override;
  std::string Url() const override { return mBase + "/oauth2/token"; }
  BodyParameterList BodyParameters() const override;
  // Token answers are taken only from the address asked.
  bool FollowRedirects() const override { return false; }

 private:
  std::string mBase, mClientId, mCode, mCodeVerifier, mNonce;
  int mListenerPort;
};

// Trades the refresh token for new tokens.
class WebApiAccessTokenRefreshRequest : public WebApiFormPostRequest {
 public:
  WebApiAccessTokenRefreshRequest(std::string base, std::string clientId, std::string refreshToken,
                                  ResponseCallback completion);
  bool UpdatesTokens() const override { return true; }
  std::string Url() const override { return mBase + "/oauth2/token"; }
  BodyParameterList BodyParameters() const override;
  bool FollowRedirects() const override { return false; }

 private:
  std::string mBase, mClientId, mRefreshToken;
};

// Fetches the key set that signs identity tokens.
class WebApiGetJWKSetRequest : public WebApiGetRequest {
 public:
  WebApiGetJWKSetRequest(std::string base, ResponseCallback completion);
  std::string Url() const override { return mBase + "/.well-known/jwks.json"; }
  std::vector<std::string> Headers(const std::string&) const override { return {"Accept: application/json"}; }

 private:
  std::string mBase;
};

// Fetches the signed-in user's details; the answer's "sub" must match the identity token's.
class WebApiUserInfoRequest : public WebApiGetRequest {
 public:
  WebApiUserInfoRequest(std::string base, ResponseCallback completion);
  bool ValidateResponse(const DecodedJwt* identityToken) const override;
  std::string Url() const override { return mBase + "/userinfo"; }
  std::vector<std::string> Headers(const std::string& accessToken) const override {
    return {"Authorization: Bearer " + accessToken};
  }

 private:
  std::string mBase;
};

// Downloads a file (the account picture) from an absolute address.
class WebApiDownloadFileRequest : public WebApiGetRequest {
 public:
  WebApiDownloadFileRequest(std::string address, ResponseCallback completion);
  std::string Url() const override { return mAddress; }
  bool IsFileDownload() const override { return true; }

 private:
  std::string mAddress;
};

// Tells the API server that the user's details were refreshed in this product.
class WebApiSendUserDetailsRefreshedEventForSoftwareRequest : public WebApiRequest {
 public:
  WebApiSendUserDetailsRefreshedEventForSoftwareRequest(std::string base, std::string productCode,
                                                        ResponseCallback completion);
  HttpMethod Method() const override { return HttpMethod::Post; }
  std::string Url() const override { return mBase + "/v1/events"; }
  std::vector<std::string> Headers(const std::string& accessToken) const override {
    return {"Authorization: Bearer " + accessToken, "Content-Type: application/json"};
  }
  BodyFormat BodyEncoding() const override { return BodyFormat::Json; }
  BodyParameterList BodyParameters() const override;

 private:
  std::string mBase, mProductCode;
};

// Device sign-in: asks for a user code.
class WebApiDeviceFlowUserCodeRequest : public WebApiFormPostRequest {
 public:
  WebApiDeviceFlowUserCodeRequest(std::string base, std::string clientId, ResponseCallback completion);
  std::string Url() const override { return mBase + "/oauth2/device_authorization"; }
  BodyParameterList BodyParameters() const override;

 private:
  std::string mBase, mClientId;
};

// Device sign-in: polls for the tokens, not before the earliest poll time (100-nanosecond ticks
// since 1970-01-01 UTC).
class WebApiDeviceFlowTokenRequest : public WebApiFormPostRequest {
 public:
  WebApiDeviceFlowTokenRequest(std::string base, std::string clientId, std::string deviceCode,
                               std::int64_t earliestPollTicks, ResponseCallback completion);
  bool IsReady() const override;
  bool UpdatesTokens() const override { return true; }
  std::string Url() const override { return mBase + "/oauth2/device_token"; }
  BodyParameterList BodyParameters() const override;
  bool FollowRedirects() const override { return false; }

 private:
  std::string mBase, mClientId, mDeviceCode;
  std::int64_t mEarliestPollTicks;
};

}  // namespace velmora::pass_gate::internal
