// The continuation rule: which step runs, and the short texts made of the service's error bodies.
#include <gtest/gtest.h>

#include <optional>

#include "account/AccountManager.h"

namespace velmora::pass_gate {
namespace {

// The table shows the rules: 200 and 399 run the success step; a 401 whose error is token_expired
// or invalid_token becomes "User is not logged in"; a non-empty error_description beats the error
// code; an error object gives its message, else its string status and error_code; a body that is
// not JSON, or whose error is missing or a number, is handed on whole.
TEST(ContinueOrFailTest, SuccessContinuesAndErrorBodiesBecomeShortTexts) {
  const struct {
    const char* name;
    Response response;
    const char* error;  // null: the success step runs
    std::int32_t status;
    // Only the error-object cases carry error_code, so every other case expects 0.
    std::int32_t code;
  } cases[] = {
      {"success", Response("{}", 200, "application/json"), nullptr, 200, 0},
      {"399 success", Response("", 399, "text/plain"), nullptr, 399, 0},
      {"expired token",
       Response(R"({"error":"token_expired","error_description":"The access token has expired."})",
                "application/json", 401),
       "User is not logged in", 401, 0},
      {"invalid token", Response(R"({"error":"invalid_token"})", "application/json", 401),
       "User is not logged in", 401, 0},
      {"description wins",
       Response(R"({"error":"invalid_grant","error_description":"Used."})", "application/json", 400), "Used.",
       400, 0},
      {"code without description", Response(R"({"error":"invalid_grant","error_description":""})", "x", 400),
       "invalid_grant", 400, 0},
      {"error object", Response(R"({"error":{"status":"Conflict","error_code":7}})", "x", 409), "Conflict",
       409, 7},
      {"error object message",
       Response(R"({"error":{"message":"Busy","status":"S","error_code":3}})", "x", 503), "Busy", 503, 3},
      {"numeric status", Response(R"({"error":{"status":409}})", "x", 409), "", 409, 0},
      {"no error member", Response(R"({"message":"x"})", "x", 500), R"({"message":"x"})", 500, 0},
      {"error is a number", Response(R"({"error":5})", "x", 500), R"({"error":5})", 500, 0},
      {"not JSON", Response("Bad Gateway", "text/html", 502), "Bad Gateway", 502, 0},
      {"status 0, empty error", Response("", "", "text/plain", 0, 0), "", 0, 0},
      {"transport error", Response("", "Connection error: refused", "text/plain", 0, 0),
       "Connection error: refused", 0, 0},
  };
  for (const auto& c : cases) {
    std::optional<Response> failed;
    bool continued = false;
    // The first lambda is the failure step and copies the Response it is given; the second is the
    // success step.
    ContinueOrFail(
        c.response, [&](const Response& response) { failed = response; }, [&] { continued = true; });
    if (c.error == nullptr) {
      EXPECT_TRUE(continued && !failed) << c.name;
      continue;
    }
    // ASSERT, not EXPECT, because the lines below dereference failed; a miss ends the whole test,
    // not just this case.
    ASSERT_TRUE(failed && !continued) << c.name;
    EXPECT_EQ(failed->ErrorText(), c.error) << c.name;
    EXPECT_EQ(failed->Status(), c.status) << c.name;
    EXPECT_EQ(failed->ServiceErrorCode(), c.code) << c.name;
  }
}

// If either step is empty nothing runs at all: the error response does not reach its failure step
// here, nor does the success response reach its success step.
TEST(ContinueOrFailTest, AnEmptyStepMeansNothingRuns) {
  bool called = false;
  ContinueOrFail(Response::Error("x"), [&](const Response&) { called = true; }, {});
  ContinueOrFail(Response("", 200, "text/plain"), {}, [&] { called = true; });
  EXPECT_FALSE(called);
}

// Only the three exact lower-case types map; parameters, other case, unknown types and the empty
// string all give "".
TEST(MimeTypeToExtensionTest, OnlyExactImageTypes) {
  EXPECT_EQ(MimeTypeToExtension("image/png"), ".png");
  EXPECT_EQ(MimeTypeToExtension("image/jpeg"), ".jpg");
  EXPECT_EQ(MimeTypeToExtension("image/gif"), ".gif");
  for (const char* type : {"image/png; charset=binary", "IMAGE/PNG", "image/webp", "", "text/html"})
    EXPECT_EQ(MimeTypeToExtension(type), "") << type;
}

}  // namespace
}  // namespace velmora::pass_gate
