// A report line searched again for the credentials, as a decoded text: a line that hid every
// spelling of a secret holds none of them itself. A lossy conversion's "?" and U+FFFD stand for any
// letter beyond ASCII, so that a run of them in a line may spell a secret of such letters where
// the text it came from held only other letters of them (a one-byte text decoded as UTF-8, "?" of a
// question): for such a secret they are read as a plain sign instead, unless the secret holds them
// itself.
#pragma once

#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <string>
#include <vector>

#include "library/CloudFailureText.h"

namespace line_spells_no_secret {

// Signs that may stand for "?" and U+FFFD in a line searched again: each starts and continues no
// escape and stands for itself only.
inline constexpr char16_t kStandIns[] = u"~^`|_=:!@$";

inline bool HoldsBeyondAscii(const QString& text) {
  for (const QChar unit : text) {
    if (unit.unicode() >= 0x80) return true;
  }
  return false;
}

// The line as `secret` is searched in: for a secret of letters beyond ASCII, each "?" and U+FFFD
// that the secret does not hold itself is `standIn`.
inline QString SearchedFor(const QString& line, const kel::SecretForm& secret, QChar standIn) {
  QString searched = line;
  if (!HoldsBeyondAscii(secret.text)) return searched;
  if (!secret.text.contains(QLatin1Char('?'))) searched.replace(QLatin1Char('?'), standIn);
  if (!secret.text.contains(QChar(QChar::ReplacementCharacter)))
    searched.replace(QChar(QChar::ReplacementCharacter), standIn);
  return searched;
}

// Whether the line, searched again as a decoded text, spells none of the secrets: for each, the
// line (SearchedFor) gives the same line with that secret as with no secrets.
inline ::testing::AssertionResult LineSpellsNoSecret(const QString& line,
                                                     const std::vector<kel::SecretForm>& secrets) {
  QChar standIn;
  for (const char16_t sign : kStandIns) {
    if (sign == 0) break;
    bool held = false;
    for (const kel::SecretForm& secret : secrets) held = held || secret.text.contains(QChar(sign));
    if (!held) {
      standIn = QChar(sign);
      break;
    }
  }
  if (standIn.isNull())
    return ::testing::AssertionFailure() << "the secrets hold every sign that could stand for \"?\"";
  // The secrets by the line they are searched in (most search the line itself): each such line is
  // searched for all of them at once, and only one that hides something for each alone.
  std::vector<std::pair<QString, std::vector<kel::SecretForm>>> searches;
  for (const kel::SecretForm& secret : secrets) {
    const QString searched = SearchedFor(line, secret, standIn);
    auto it = searches.begin();
    while (it != searches.end() && it->first != searched) ++it;
    if (it == searches.end()) it = searches.insert(searches.end(), {searched, {}});
    it->second.push_back(secret);
  }
  std::string spelled;
  for (const auto& [searched, group] : searches) {
    const QString plain = kel::LineSafeText(searched, false, {});
    if (kel::LineSafeText(searched, false, group) == plain) continue;
    for (const kel::SecretForm& secret : group) {
      const QString hidden = kel::LineSafeText(searched, false, {secret});
      if (hidden == plain) continue;
      spelled += "\n  the secret \"" + secret.text.toStdString() + "\" in \"" + searched.toStdString() +
                 "\": \"" + hidden.toStdString() + "\"";
    }
  }
  if (spelled.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the line \"" << line.toStdString() << "\" spells a secret, searched again:" << spelled;
}

}  // namespace line_spells_no_secret
