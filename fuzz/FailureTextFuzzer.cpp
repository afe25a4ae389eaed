// libFuzzer target for the line a refused cloud request shows of a server's text, with the
// request's credentials hidden. The input's first line is the password (at most 64 bytes, read as
// UTF-8), the rest the server's text, read as a reply body (ReplyMessage, as bytes and as a JSON
// body's message) and as a decoded text (LineSafeText). Each line must be well-formed UTF-16 of at
// most the line's bound (and "..."), and must not show the password as typed where the password
// is one a line could show only from the text as it stands (no blank, control, format or
// replacement character, at least four characters, no "*" of the mark or "." of the "..." that
// ends a cut line). Each line, searched again as a decoded text, must spell none of the password's
// secrets (CredentialForms): the line hid them all, so it holds none itself. The decoded text's
// line must be the one found letter by letter (LineSafeTextLetterByLetter). Any crash or sanitizer
// report is a finding.
// Seeds: tests/data/failuretext (a password line and a server's text each). The dictionary
// (failuretext.dict) holds the spellings of the signs that begin and close an escape, their parts,
// and each such spelling with its own lead sign written by another encoder, so that mutations
// string together escapes of escapes that random bytes seldom reach.
// Inputs reach 8 KiB from the start (-len_control=0): past the 3,200 bytes of a text that are
// examined, so that a text cut inside a spelling is read too, while a longer one costs no more.
// The memory limit holds what the examined head and the secrets' reach cost (the search's budget
// keeps it within some 50 MiB) and what the address sanitizer keeps of freed memory (its
// quarantine, 256 MiB) beside the fuzzer's own; a read that keeps tokens without end passes it
// within minutes. An input that takes over 30 s is a finding too (-timeout; libFuzzer's own
// 1,200 s outlasts the run): the slowest known input, a password of 64 backslashes on 8 KiB of
// backslashes, takes 6 to 9 s in this build.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/failuretext
//   fuzz/rw_fuzz_failuretext -max_total_time=600 -max_len=8192 -len_control=0 -rss_limit_mb=1024
//   -timeout=30 -dict=../fuzz/failuretext.dict corpus/failuretext ../tests/data/failuretext
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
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

bool HoldsBeyondAscii(const QString& text) {
  for (const QChar unit : text) {
    if (unit.unicode() >= 0x80) return true;
  }
  return false;
}

// Whether the line, searched again as a decoded text, spells none of the secrets: for each, the line
// gives the same line with that secret as with none. A lossy conversion's "?" and U+FFFD stand for any
// letter beyond ASCII, so that a run of them in the line spells a secret of such letters whatever
// letters the text held: for such a secret each "?" and U+FFFD it does not hold itself is first a
// plain sign that no secret holds and that starts no escape. A secret that holds a sign the line
// writes of its own (the mark's "*", the "." of "...", U+FFFD for a byte that is no character) is
// not searched for: those signs beside the text's may complete it, which shows nothing of the text.
bool SpellsNoSecret(const QString& line, const std::vector<kel::SecretForm>& secrets) {
  QChar standIn;
  for (const char16_t sign : u"~^`|_=:!@$") {
    if (sign == 0) return true;  // the secrets hold every such sign: nothing stands for "?"
    bool held = false;
    for (const kel::SecretForm& secret : secrets) held = held || secret.text.contains(QChar(sign));
    if (!held) {
      standIn = QChar(sign);
      break;
    }
  }
  // The secrets by the line they are searched in, each such line searched once for all of them.
  std::vector<std::pair<QString, std::vector<kel::SecretForm>>> searches;
  for (const kel::SecretForm& secret : secrets) {
    const QString& text = secret.text;
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('.')) ||
        text.contains(QChar(QChar::ReplacementCharacter)))
      continue;
    QString searched = line;
    if (HoldsBeyondAscii(text)) {
      if (!text.contains(QLatin1Char('?'))) searched.replace(QLatin1Char('?'), standIn);
      searched.replace(QChar(QChar::ReplacementCharacter), standIn);
    }
    auto it = searches.begin();
    while (it != searches.end() && it->first != searched) ++it;
    if (it == searches.end()) it = searches.insert(searches.end(), {searched, {}});
    it->second.push_back(secret);
  }
  for (const auto& [searched, group] : searches) {
    if (kel::LineSafeText(searched, false, group) != kel::LineSafeText(searched, false, {})) return false;
  }
  return true;
}

void CheckLine(const QString& line, const QString& password, const std::vector<kel::SecretForm>& secrets) {
  Check(line.isValidUtf16(), "not well-formed UTF-16", line);
  Check(line.size() <= kel::kServerTextBound + 3, "longer than a line", line);
  if (ShownAsTyped(password)) Check(!line.contains(password), "the password shown", line);
  Check(SpellsNoSecret(line, secrets), "a secret spelled in the line, searched again", line);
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
  CheckLine(kel::ReplyMessage(body, secrets), password, secrets);
  CheckLine(kel::ReplyMessage("{\"message\":\"" + body + "\"}", secrets), password, secrets);
  const QString text = QString::fromUtf8(body);
  const QString line = kel::LineSafeText(text, false, secrets);
  CheckLine(line, password, secrets);
  // The search's shortcut for places that many letters reach answers as the letter by letter search.
  Check(line == kel::LineSafeTextLetterByLetter(text, false, secrets), "not the letter by letter line", line);
  return 0;
}
