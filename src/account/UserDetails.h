// The signed-in user's profile and its JSON form (the user-info answer and the stored copy).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::pass_gate {

struct UserDetails {
  using TimePoint = std::chrono::system_clock::time_point;

  std::string sub;
  std::string email;
  std::string givenName;
  std::string familyName;
  std::string picture;
  TimePoint pictureUpdatedAt{};
  std::string cachedPicturePath;            // local: the downloaded picture file
  TimePoint cachedPictureLastUpdateDate{};  // local: the "picture_updated_at" it was downloaded for
  TimePoint updatedAt{};

  // The record from JSON text; none when the text is not a JSON object with a non-empty "sub".
  // Members are read leniently: missing or wrongly typed ones read as empty text or 0.
  static std::unique_ptr<UserDetails> FromJson(std::string_view text);
  // The nine members as indented JSON text (times as whole seconds); empty when a text is not
  // valid UTF-8.
  std::string ToJson() const;

  bool operator==(const UserDetails&) const = default;
};

}  // namespace velmora::pass_gate
