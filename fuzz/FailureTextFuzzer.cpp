// libFuzzer target for the line a refused cloud request shows of a server's text, with the
// request's credentials hidden. The input's first line is the password (at most 64 bytes, read as
// UTF-8), the rest the server's text, read as a reply body (ReplyMessage, as bytes and as a JSON
// body's message) and as a decoded text (LineSafeText). Each line must be well-formed UTF-16 of at
// most the line's bound (and "..."), and must not show the password as typed where the password
// is one a line could show only from the text as it stands (no blank, control, format or
// replacement character, at least four characters, no "*" of the mark or "." of the "..." that
// ends a cut line). The decoded text's line must be the one found letter by letter
// (LineSafeTextLetterByLetter). Any crash or sanitizer report is a finding.
// Seeds: tests/data/failuretext (a password line and a server's text each). Inputs reach 8 KiB from
// the start (-len_control=0): past the 3,200 bytes of a text that are examined, so that a text cut
// inside a spelling is read too, while a longer one costs no more. The memory limit holds what the
// examined head and the secrets' reach cost.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/failuretext
//   fuzz/rw_fuzz_failuretext -max_total_time=600 -max_len=8192 -len_control=0 -rss_limit_mb=512
//   corpus/failuretext ../tests/data/failuretext
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "library/CloudFailureText.h"

namespace {

void Check(bool ok, const char* what, const QString& line) {
  if (ok) return;
  std::fprintf(stderr, "failure text: %s: %s\n", what, line.toUtf8().constData());
  std::abort();
}

// Whether a line shows the password whenever the text holds it as typed: no character of it is
// changed or folded on its way into the line.
bool ShownAsTyped(const QString& password) {
  if (password.size() < 4 || password.size() > 64) return false;
  for (const QChar unit : password) {
    if (unit.isSpace() || unit.category() == QChar::Other_Control || unit.category() == QChar::Other_Format ||
        unit.category() == QChar::Separator_Line || unit.category() == QChar::Separator_Paragraph ||
        unit == QChar(QChar::ReplacementCharacter) || unit == u'*' || unit == u'.')
      return false;
  }
  return password.isValidUtf16();
}

void CheckLine(const QString& line, const QString& password) {
  Check(line.isValidUtf16(), "not well-formed UTF-16", line);
  Check(line.size() <= kel::kServerTextBound + 3, "longer than a line", line);
  if (ShownAsTyped(password)) Check(!line.contains(password), "the password shown", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const int newline = input.indexOf('\n');
  if (newline < 0 || newline > 64) return 0;
  const QString password = QString::fromUtf8(input.left(newline));
  const QByteArray body = input.mid(newline + 1);
  const std::vector<kel::SecretForm> secrets = kel::CredentialForms(QStringLiteral("rigadmin"), password);
  CheckLine(kel::ReplyMessage(body, secrets), password);
  CheckLine(kel::ReplyMessage("{\"message\":\"" + body + "\"}", secrets), password);
  const QString text = QString::fromUtf8(body);
  const QString line = kel::LineSafeText(text, false, secrets);
  CheckLine(line, password);
  // The search's shortcut for places that many letters reach answers as the letter by letter search.
  Check(line == kel::LineSafeTextLetterByLetter(text, false, secrets), "not the letter by letter line", line);
  return 0;
}
