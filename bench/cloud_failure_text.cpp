// The cost of making a server's text one line without the credentials, beside its yardstick: the
// same text made one line with no secret to look for. Texts are a server's ordinary refusal and a
// hostile one of near-matches (every letter of the password but the last, again and again, in
// spellings that fit many ways), each far longer than the head that is examined.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QVector>
#include <vector>

#include "library/CloudFailureText.h"

namespace {

// The passwords: ASCII; letters beyond ASCII between ASCII ones; letters beyond ASCII only; a long
// one that alternates the two; thirty letters beyond ASCII of three scripts.
QString Password(std::int64_t kind) {
  switch (kind) {
    case 0:
      return QStringLiteral("amplitude42!");
    case 1:
      return QString::fromUtf8("Za\u017c\u00f3\u0142\u0107-Lumen7");
    case 2:
      return QString::fromUtf8("\u00df\u00fc\u00f1\u00f8\u0142\u0105\u017c\u0107");
    case 3: {
      QString password;
      for (int i = 0; i < 32; ++i) password += QString::fromUtf8(i % 2 ? "a" : "\u00df");
      return password + QLatin1Char('!');
    }
    default:
      return QString::fromUtf8(
          "\u043f\u0430\u0440\u043e\u043b\u044c\u00df\u00fc\u00f1\u00f8\u0142\u0105\u017c\u0107"
          "\u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2\u043f\u0430\u0440\u043e\u043b\u044c"
          "\u00e9\u00e8\u00ea\u00eb\u00e0");
  }
}

// The spelling `kind` of one character: as it stands (UTF-8), percent-encoded, a decimal entity, a
// JSON escape.
QByteArray Spelling(char32_t c, int kind) {
  const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
  switch (kind % 4) {
    case 0:
      return utf8;
    case 1:
      return utf8.toPercentEncoding();
    case 2:
      return "&#" + QByteArray::number(static_cast<uint>(c)) + ";";
    default:
      return "\\u" + QByteArray::number(static_cast<uint>(c), 16).rightJustified(4, '0');
  }
}

// Text kind 0: an ordinary refusal; 1: near-matches of the password, its letters beyond ASCII
// spelt as "\u00df" ("%C3%9F&szlig;\xDF"); 2: near-matches of the password in its letters' own
// spellings, each letter's spelling another at each turn.
QByteArray Text(std::int64_t kind, const QString& password) {
  QByteArray piece = "Unauthorized user rig: the password given is not the one on record; retry later. ";
  if (kind == 2) {
    piece.clear();
    const QVector<uint> letters = password.toUcs4();
    for (int turn = 0; turn < 4; ++turn) {
      for (int i = 0; i + 1 < letters.size(); ++i) piece += Spelling(letters[i], turn + i);
    }
  }
  if (kind == 1) {
    piece.clear();
    for (const QChar c : password.left(password.size() - 1))
      piece += c.unicode() < 0x80 ? QByteArray(1, static_cast<char>(c.unicode()))
                                  : QByteArray("%C3%9F&szlig;\xDF");
  }
  QByteArray text;
  while (text.size() < 64 * 1024) text += piece;
  return text;
}

void Run(benchmark::State& state, bool withSecrets) {
  const QString password = Password(state.range(0));
  const QString text = QString::fromUtf8(Text(state.range(1), password));
  const std::vector<kel::SecretForm> secrets =
      withSecrets ? kel::CredentialForms(QStringLiteral("rig"), password) : std::vector<kel::SecretForm>{};
  for (auto _ : state) benchmark::DoNotOptimize(kel::LineSafeText(text, false, secrets));
}

void BM_NoSecrets(benchmark::State& state) { Run(state, false); }
void BM_Credentials(benchmark::State& state) { Run(state, true); }

void Cases(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"password", "text"});
  for (const std::int64_t password : {0, 1, 2, 3, 4}) {
    for (const std::int64_t text : {0, 1, 2}) benchmark->Args({password, text});
  }
}

BENCHMARK(BM_NoSecrets)->Name("NoSecrets")->Apply(Cases);
BENCHMARK(BM_Credentials)->Name("Credentials")->Apply(Cases);

}  // namespace
