// The Response record's constructors and success rule.
#include "webapi/Response.h"

#include <utility>

namespace velmora::pass_gate {

namespace {
constexpr const char* kPlainText = "text/plain";
}

// Status stays 0, so this default state fails IsSuccess through both its error text and its
// status.
Response::Response() : mError("Not executed"), mContentType(kPlainText) {}

Response::Response(std::string errorBody, std::string contentType, std::int32_t status)
    : mError(std::move(errorBody)), mContentType(std::move(contentType)), mStatus(status) {}

// Status 403 makes this error a refusal, which ServiceUnavailable does not count as the service
// failing.
Response::Response(std::string error) : mError(std::move(error)), mContentType(kPlainText), mStatus(403) {}

Response::Response(std::string body, std::int32_t status, std::string contentType)
    : mBody(std::move(body)), mContentType(std::move(contentType)), mStatus(status) {}

Response::Response(std::string body, std::string error, std::string contentType, std::int32_t status,
                   std::int32_t serviceErrorCode)
    : mBody(std::move(body)),
      mError(std::move(error)),
      mContentType(std::move(contentType)),
      mStatus(status),
      mServiceErrorCode(serviceErrorCode) {}

// Status -1 keeps an error raised by the client out of both IsSuccess and ServiceUnavailable.
Response Response::Error(std::string error) { return Response({}, std::move(error), kPlainText, -1, 0); }

Response Response::UserDetailsError() { return Error("Error retrieving user details"); }

// Both checks are needed: a 200 with error text fails, as does an empty error with status 0 or -1.
bool Response::IsSuccess() const { return mError.empty() && mStatus >= 100 && mStatus <= 399; }

}  // namespace velmora::pass_gate
