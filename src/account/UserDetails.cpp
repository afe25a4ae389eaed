// Reading and writing the user's profile as JSON.
#include "account/UserDetails.h"

#include <nlohmann/json.hpp>

#include "account/JsonText.h"
#include "webapi/AccountText.h"

namespace velmora::pass_gate {

namespace {

// JSON times are whole seconds; out-of-range values read as 0 rather than overflowing.
UserDetails::TimePoint FromSeconds(std::int64_t seconds) {
  // The bound is symmetric around the epoch: -5 gives five seconds before it, while
  // 200'000'000'000 gives the default time point.
  if (seconds < -100'000'000'000LL || seconds > 100'000'000'000LL) return {};
  return UserDetails::TimePoint(std::chrono::seconds(seconds));
}

}  // namespace

std::unique_ptr<UserDetails> UserDetails::FromJson(std::string_view text) {
  const nlohmann::json value = ParseJsonOrNull(text);
  auto details = std::make_unique<UserDetails>();
  // The object is made first but returned only when "sub" is non-empty; otherwise no other member
  // is read and null is returned.
  details->sub = ReadText(value, "sub");
  if (details->sub.empty()) return nullptr;
  details->email = ReadText(value, "email");
  details->givenName = ReadText(value, "given_name");
  details->familyName = ReadText(value, "family_name");
  details->picture = ReadText(value, "picture");
  details->pictureUpdatedAt = FromSeconds(ReadNumber(value, "picture_updated_at"));
  details->cachedPicturePath = ReadText(value, "cached_picture_path");
  details->cachedPictureLastUpdateDate = FromSeconds(ReadNumber(value, "cached_picture_last_update_date"));
  details->updatedAt = FromSeconds(ReadNumber(value, "updated_at"));
  return details;
}

std::string UserDetails::ToJson() const {
  // The keys are the ones FromJson reads, so a written record reads back through it.
  const nlohmann::json value = {
      {"sub", sub},
      {"email", email},
      {"given_name", givenName},
      {"family_name", familyName},
      {"picture", picture},
      {"picture_updated_at", TimePointToSeconds(pictureUpdatedAt)},
      {"cached_picture_path", cachedPicturePath},
      {"cached_picture_last_update_date", TimePointToSeconds(cachedPictureLastUpdateDate)},
      {"updated_at", TimePointToSeconds(updatedAt)},
  };
  return JsonText(value);
}

}  // namespace velmora::pass_gate
