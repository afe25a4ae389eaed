// The outcome of one account web request, and the rule that tells success from failure.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::pass_gate {

// Every account web request ends in one Response, and every completion of the account client
// receives one. Copied by value.
class Response {
 public:
  // The state of a request that has not run: error "Not executed", content type "text/plain",
  // status 0.
  Response();
  // An HTTP answer with status 400 or more: the answer's body becomes the error text.
  Response(std::string errorBody, std::string contentType, std::int32_t status);
  // An error text alone: status 403, content type "text/plain".
  explicit Response(std::string error);
  // A successful body with its status and content type (error empty).
  Response(std::string body, std::int32_t status, std::string contentType);
  // Every field given.
  Response(std::string body, std::string error, std::string contentType, std::int32_t status,
           std::int32_t serviceErrorCode);

  // An error raised by the client itself: status -1, content type "text/plain".
  static Response Error(std::string error);
  // Error("Error retrieving user details").
  static Response UserDetailsError();

  const std::string& Body() const { return mBody; }
  const std::string& ErrorText() const { return mError; }
  const std::string& ContentType() const { return mContentType; }
  std::int32_t Status() const { return mStatus; }
  std::int32_t ServiceErrorCode() const { return mServiceErrorCode; }

  // Successful when the error text is empty and 100 <= status <= 399.
  bool IsSuccess() const;

 private:
  std::string mBody;
  std::string mError;
  std::string mContentType;
  std::int32_t mStatus = 0;
  std::int32_t mServiceErrorCode = 0;
};

inline bool IsSuccess(const Response& response) { return response.IsSuccess(); }

// No usable word from the service: no connection (status 0) or a server error (500 to 599): the
// service failed, it did not refuse.
inline bool ServiceUnavailable(const Response& response) {
  const std::int32_t status = response.Status();
  return status == 0 || (status >= 500 && status <= 599);
}

}  // namespace velmora::pass_gate
