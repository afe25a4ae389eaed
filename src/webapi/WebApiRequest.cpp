// The request base, body encoding and the request classes' parameters and checks.
#include "webapi/WebApiRequest.h"

#include <chrono>

#include "webapi/AccountText.h"
#include "webapi/CurlTransport.h"
#include "webapi/LoopbackAddress.h"

namespace velmora::pass_gate::internal {

namespace {

// The scope that the refresh and device user-code bodies send as one form value of three
// space-separated scopes.
constexpr const char* kScope = "openid offline products:write";

// A member read as text for a comparison: a missing member is the empty text, a member that is
// not a string is nothing (it matches nothing).
std::optional<std::string> TextForComparison(const nlohmann::json& object, const char* name) {
  // Anything but an object reads as the empty text, like a missing member; this includes the
  // discarded value that a non-throwing parse leaves for text that is not JSON.
  if (!object.is_object()) return std::string();
  const auto member = object.find(name);
  if (member == object.end()) return std::string();
  // A member that is present but not a string, such as a number or null, gives no text, so the
  // caller's comparison fails.
  if (!member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

// The libcurl transport is built with a reference to this request; members start in declaration
// order, so the Response and completion exist before the transport.
WebApiRequest::WebApiRequest(ResponseCallback completion)
    : mCompletion(std::move(completion)), mTransport(std::make_unique<CurlPimpl>(*this)) {}

WebApiRequest::~WebApiRequest() {
  // The transport goes first, while the Response and completion it can reach through its request
  // reference still exist; the completion is then dropped without being called.
  mTransport.reset();
  mCompletion = nullptr;
}

// The base accepts every answer; the code-flow token and user-info requests override this to
// compare claims.
bool WebApiRequest::ValidateResponse(const DecodedJwt*) const { return true; }

void WebApiRequest::Perform(const std::string& accessToken) {
  // Without a transport (after InstallTransport with null) nothing happens and the Response keeps
  // its earlier value.
  if (mTransport) mTransport->Perform(accessToken);
}

void WebApiRequest::Cancel() {
  if (mTransport) mTransport->Cancel();
}

void WebApiRequest::InstallTransport(std::unique_ptr<Pimpl> transport) { mTransport = std::move(transport); }

std::string WebApiRequest::EncodeBody() const {
  const BodyParameterList parameters = BodyParameters();
  switch (BodyEncoding()) {
    case BodyFormat::Form: {
      std::string body;
      for (const auto& [name, value] : parameters) {
        // Form bodies take only string values, so an object parameter is skipped; '&' is added
        // only once the body is non-empty, so a skipped first parameter leaves no leading
        // separator.
        if (!value.is_string()) continue;
        if (!body.empty()) body += '&';
        // Only the value is URL-encoded; the name is appended as it stands, and pairs keep the
        // list order, e.g. grant_type=…&refresh_token=…&client_id=…&scope=… for a refresh.
        body += name + "=" + UrlEncode(value.get_ref<const std::string&>());
      }
      return body;
    }
    case BodyFormat::Json: {
      // The object keeps its keys in the library's default sorted order, not the parameter order,
      // and a repeated name keeps its last value.
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [name, value] : parameters) {
        if (value.is_string() || value.is_object()) object[name] = value;
      }
      try {
        // dump throws on a string that is not valid UTF-8 under the library's default strict
        // handling; the request then gets an empty body instead of an exception.
        return object.dump(4);
      } catch (const nlohmann::json::exception&) {
        return {};  // text that is not valid UTF-8
      }
    }
  }
  return {};
}

WebApiNoOpRequest::WebApiNoOpRequest(ResponseCallback completion) : WebApiRequest(std::move(completion)) {
  // The base constructor has already built a libcurl transport; replacing it here destroys that
  // one, so this request never touches the network.
  InstallTransport(std::make_unique<NoOpPimpl>(*this));
}

WebApiCodeFlowTokenRequest::WebApiCodeFlowTokenRequest(std::string base, std::string clientId,
                                                       std::string code, std::string codeVerifier,
                                                       std::string nonce, int listenerPort,
                                                       ResponseCallback completion)
    : WebApiFormPostRequest(std::move(completion)),
      mBase(std::move(base)),
      mClientId(std::move(clientId)),
      mCode(std::move(code)),
      mCodeVerifier(std::move(codeVerifier)),
      mNonce(std::move(nonce)),
      mListenerPort(listenerPort) {}

BodyParameterList WebApiCodeFlowTokenRequest::BodyParameters() const {
  // redirect_uri is rebuilt from the listener's port and must equal the one in the sign-in
  // address.
  return {{"grant_type", "authorization_code"},
          {"code", mCode},
          {"redirect_uri", LoopbackRedirectUri(mListenerPort)},
          {"client_id", mClientId},
          {"code_verifier", mCodeVerifier}};
}

bool WebApiCodeFlowTokenRequest::ValidateResponse(const DecodedJwt* identityToken) const {
  // With no identity token there is no nonce to compare, so the answer is refused.
  if (identityToken == nullptr) return false;
  // A claim that is not a string reads as the empty text here, like a missing one.
  return identityToken->StringClaim("nonce") == mNonce;
}

WebApiAccessTokenRefreshRequest::WebApiAccessTokenRefreshRequest(std::string base, std::string clientId,
                                                                 std::string refreshToken,
                                                                 ResponseCallback completion)
    : WebApiFormPostRequest(std::move(completion)),
      mBase(std::move(base)),
      mClientId(std::move(clientId)),
      mRefreshToken(std::move(refreshToken)) {}

BodyParameterList WebApiAccessTokenRefreshRequest::BodyParameters() const {
  return {{"grant_type", "refresh_token"},
          {"refresh_token", mRefreshToken},
          {"client_id", mClientId},
          {"scope", kScope}};
}

WebApiGetJWKSetRequest::WebApiGetJWKSetRequest(std::string base, ResponseCallback completion)
    : WebApiGetRequest(std::move(completion)), mBase(std::move(base)) {}

WebApiUserInfoRequest::WebApiUserInfoRequest(std::string base, ResponseCallback completion)
    : WebApiGetRequest(std::move(completion)), mBase(std::move(base)) {}

bool WebApiUserInfoRequest::ValidateResponse(const DecodedJwt* identityToken) const {
  if (identityToken == nullptr) return false;
  const Response& response = GetResponse();
  // A transport error text, or a status outside 100 to 399, refuses the answer: 401 and 500 fail,
  // 0 (no HTTP answer) fails the lower bound, 302 passes.
  if (!response.ErrorText().empty() || response.Status() < 100 || response.Status() > 399) return false;
  const nlohmann::json body = nlohmann::json::parse(response.Body(), nullptr, false);
  const std::optional<std::string> answered = TextForComparison(body, "sub");
  const std::optional<std::string> claimed = TextForComparison(identityToken->Payload(), "sub");
  // Both sides must yield text and the texts must match; a non-string "sub" on either side refuses
  // the answer.
  return answered && claimed && *answered == *claimed;
}

WebApiDownloadFileRequest::WebApiDownloadFileRequest(std::string address, ResponseCallback completion)
    : WebApiGetRequest(std::move(completion)), mAddress(std::move(address)) {}

WebApiSendUserDetailsRefreshedEventForSoftwareRequest::WebApiSendUserDetailsRefreshedEventForSoftwareRequest(
    std::string base, std::string productCode, ResponseCallback completion)
    : WebApiRequest(std::move(completion)), mBase(std::move(base)), mProductCode(std::move(productCode)) {}

BodyParameterList WebApiSendUserDetailsRefreshedEventForSoftwareRequest::BodyParameters() const {
  // An object parameter, which EncodeBody's JSON branch keeps:
  // {"pass_gate_did_refresh_user_info":{"software":{"sku":<product code>}}}.
  return {{"pass_gate_did_refresh_user_info", {{"software", {{"sku", mProductCode}}}}}};
}

WebApiDeviceFlowUserCodeRequest::WebApiDeviceFlowUserCodeRequest(std::string base, std::string clientId,
                                                                 ResponseCallback completion)
    : WebApiFormPostRequest(std::move(completion)), mBase(std::move(base)), mClientId(std::move(clientId)) {}

BodyParameterList WebApiDeviceFlowUserCodeRequest::BodyParameters() const {
  return {{"client_id", mClientId}, {"scope", kScope}};
}

WebApiDeviceFlowTokenRequest::WebApiDeviceFlowTokenRequest(std::string base, std::string clientId,
                                                           std::string deviceCode,
                                                           std::int64_t earliestPollTicks,
                                                           ResponseCallback completion)
    : WebApiFormPostRequest(std::move(completion)),
      mBase(std::move(base)),
      mClientId(std::move(clientId)),
      mDeviceCode(std::move(deviceCode)),
      mEarliestPollTicks(earliestPollTicks) {}

bool WebApiDeviceFlowTokenRequest::IsReady() const {
  // Ready once the current time in the same 100-nanosecond ticks reaches the earliest poll time;
  // equal counts as ready, so a time already past makes the request ready at once.
  return TimePointToTicks(std::chrono::system_clock::now()) >= mEarliestPollTicks;
}

BodyParameterList WebApiDeviceFlowTokenRequest::BodyParameters() const {
  // The grant type is the device-code grant of the OAuth device authorisation standard.
  return {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
          {"device_code", mDeviceCode},
          {"client_id", mClientId}};
}

}  // namespace velmora::pass_gate::internal
