// The cost of making a server's text one line without the credentials, beside its yardstick: the
// same text made one line with no secret to look for; time, the peak of the heap in one run, and the
// peak of the process's resident memory while the case ran.
// Texts are a server's ordinary refusal and hostile ones of near-matches (every letter of the
// password but the last, again and again, in spellings that fit many ways; the Basic header's
// base64 with its last character changed; runs of backslashes, each a letter of an escape at any
// depth, as they stand or percent-encoded once or six times over; the password's letters cut by runs
// of blanks of every kind, or with invisible characters between them), each far longer than the head
// that is examined; and a message that echoes a long password, as a lossy conversion writes it or as
// it was written, as long as the echo makes it.
// The credentials' user name sets the length of the secrets beside the password ("user:password",
// the Basic header's base64): the passwords of backslashes are also run with a user name of 3 and
// one of 64 letters (an e-mail address). Escapes of escapes written again and again ("&amp;amp;...",
// "%2525...") are run as a long password on a text of its own pattern. Texts that spell a sign of an
// escape by a second escape whose end begins a third ("\u00255C", "\u0026percnt;5C") are run under
// a bound on the process's address space, so that a search that would take the machine's memory
// ends its case only.
//
// The goals, on one core, for the search with the credentials (the yardstick is the floor), the texts
// of 64 KiB: a password of up to 30,000 letters of any kind against any text, its line in at most
// 5 s with the whole process's memory within 64 MiB; one of 30 letters of any kind, backslashes
// included, at most 10 ms; one of 200 letters at most 250 ms; on an ordinary text (the refusal, the
// runs of blanks, the invisible characters) at most 1.2 times what it took when the texts of blanks
// and of invisible characters were added here.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "HeapPeak.h"
#include "library/CloudFailureText.h"

namespace {

// Letters that the long passwords cycle through.
constexpr char32_t kEmoji[] = {0x1F600, 0x1F602, 0x1F60D, 0x1F618, 0x1F61C, 0x1F631, 0x1F642, 0x1F64F,
                               0x1F680, 0x1F684, 0x1F6A2, 0x1F6B2, 0x1F6C0, 0x1F300, 0x1F308, 0x1F319,
                               0x1F33B, 0x1F34E, 0x1F355, 0x1F37A, 0x1F381, 0x1F389, 0x1F3B5, 0x1F3B8,
                               0x1F3C6, 0x1F40D, 0x1F418, 0x1F42C, 0x1F47B, 0x1F4A1, 0x1F4BE, 0x1F4F7,
                               0x1F525, 0x1F54A, 0x1F5FB, 0x1F916, 0x1F92F, 0x1F951, 0x1F98A, 0x1FA90};
// Latin with diacritics, Cyrillic, Greek, CJK, Arabic: a letter of each in turn.
constexpr const char* kScripts[] = {
    "\u00e9\u0142\u0151\u00e7\u00f1\u0161\u017e\u0105\u00fc\u00e5\u011f\u0159",
    "\u0436\u044b\u0449\u0444\u0434\u043b\u044e\u0431\u0446\u044d\u0439\u0451",
    "\u03b1\u03b2\u03b3\u03b4\u03bb\u03be\u03c0\u03c3\u03c6\u03c8\u03c9\u03ac",
    "\u706f\u5149\u821e\u53f0\u97f3\u697d\u96fb\u6e90\u8272\u5f69\u6f14\u5f71",
    "\u0636\u0648\u0621\u0645\u0633\u0631\u062d\u0646\u0643\u0639\u0642\u0635"};

// `count` emoji beyond the first plane, the table's in turn.
QString Emoji(int count) {
  QString password;
  for (int i = 0; i < count; ++i) password += QString::fromUcs4(&kEmoji[i % std::size(kEmoji)], 1);
  return password;
}

// `lead`, then `piece` again and again, to `size` bytes.
QByteArray Repeats(const QByteArray& lead, const QByteArray& piece, int size) {
  QByteArray text = lead;
  while (text.size() < size) text += piece;
  text.truncate(size);
  return text;
}

// `count` letters: backslashes, each the lead of an escape, and a last "x".
QString Backslashes(int count) { return QString(count - 1, QLatin1Char('\\')) + QLatin1Char('x'); }

// `count` letters of the five scripts, a letter of each in turn.
QString ScriptLetters(int count) {
  QVector<QVector<uint>> scripts;
  for (const char* letters : kScripts) scripts.push_back(QString::fromUtf8(letters).toUcs4());
  QString password;
  for (int i = 0; i < count; ++i) {
    const QVector<uint>& letters = scripts[i % scripts.size()];
    password += QString::fromUcs4(&letters[(i / scripts.size()) % letters.size()], 1);
  }
  return password;
}

// The passwords: 0, ASCII; 1, letters beyond ASCII between ASCII ones; 2, letters beyond ASCII only;
// 3, a long one that alternates the two; 4, thirty letters beyond ASCII of three scripts; 5, 200
// emoji beyond the first plane; 6, 200 letters of five scripts. Backslashes, each the lead of an
// escape: 7, thirty letters, 29 backslashes and an "x"; 8, thirty letters, eight backslashes and
// then ordinary letters; 9, 200 letters, 199 backslashes and an "x". Long ones, for the echoes: 10,
// 11 and 12, 1,000, 3,000 and 30,000 emoji; 13, 30,000 letters of five scripts; 14 and 15, 1,000 and
// 30,000 letters, backslashes and an "x". 16, four words with blanks between them. 17, 200 letters,
// 180 backslashes and 20 emoji. Escapes of escapes: 18 and 19, "&" then "amp;" again and again, of
// 10,000 and 30,000 letters; 20 and 21, "%" then "25" again and again, of 10,000 and 30,000 letters.
// 22, an ordinary short password.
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
    case 5:
      return Emoji(200);
    case 6:
      return ScriptLetters(200);
    case 7:
      return Backslashes(30);
    case 8:
      return QString(8, QLatin1Char('\\')) + QStringLiteral("abcdefghijklmnopqrstuv");
    case 9:
      return Backslashes(200);
    case 10:
      return Emoji(1000);
    case 11:
      return Emoji(3000);
    case 12:
      return Emoji(30000);
    case 13:
      return ScriptLetters(30000);
    case 14:
      return Backslashes(1000);
    case 15:
      return Backslashes(30000);
    case 16:
      return QStringLiteral("correct horse battery staple");
    case 17:
      return QString(180, QLatin1Char('\\')) + Emoji(20);
    case 18:
    case 19:
      return QString::fromLatin1(Repeats("&", "amp;", kind == 18 ? 10000 : 30000));
    case 20:
    case 21:
      return QString::fromLatin1(Repeats("%", "25", kind == 20 ? 10000 : 30000));
    case 22:
      return QStringLiteral("hunter2");
    default:
      return QString::fromUtf8(
          "\u043f\u0430\u0440\u043e\u043b\u044c\u00df\u00fc\u00f1\u00f8\u0142\u0105\u017c\u0107"
          "\u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2\u043f\u0430\u0440\u043e\u043b\u044c"
          "\u00e9\u00e8\u00ea\u00eb\u00e0");
  }
}

// The spelling `kind` of one character: as it stands (UTF-8), percent-encoded, a decimal entity, a
// JSON escape (two, a surrogate pair, beyond the first plane).
QByteArray Spelling(char32_t c, int kind) {
  const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
  switch (kind % 4) {
    case 0:
      return utf8;
    case 1:
      return utf8.toPercentEncoding();
    case 2:
      return "&#" + QByteArray::number(static_cast<uint>(c)) + ";";
    default: {
      QByteArray escapes;
      for (const QChar unit : QString::fromUcs4(&c, 1))
        escapes += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
      return escapes;
    }
  }
}

// The Basic header's base64 of "rig:" + password, without its padding and with its last character
// changed: it matches each such form of CredentialForms up to its last character.
QByteArray NearBasic(const QByteArray& pair) {
  QByteArray form = pair.toBase64(QByteArray::OmitTrailingEquals);
  form.back() = form.back() == 'A' ? 'B' : 'A';
  return form;
}

// What stands for a blank: each kind as it stands (a line break as CR LF), each percent-encoded, as
// a decimal entity and as a JSON escape, and the named and short escapes.
QVector<QByteArray> BlankSpellings() {
  QVector<QByteArray> spellings = {" ",      "\t",     "\r\n",   "\u00a0", "\u2002", "\u3000",
                                   "\u2028", "\u0085", "&nbsp;", "+",      "\\t",    "\\r\\n"};
  for (const char32_t blank :
       {U' ', U'\t', U'\r', U'\n', U'\u00a0', U'\u2002', U'\u3000', U'\u2028', U'\u0085'}) {
    for (int kind = 1; kind < 4; ++kind) spellings.push_back(Spelling(blank, kind));
  }
  return spellings;
}

// What stands for a character no one sees (zero-width space, soft hyphen, word joiner, byte order
// mark, left-to-right mark, zero-width joiner): each as it stands, percent-encoded, as a decimal
// entity and as a JSON escape, and the named entities.
QVector<QByteArray> InvisibleSpellings() {
  QVector<QByteArray> spellings = {"&shy;", "&ZeroWidthSpace;", "&NoBreak;", "&lrm;", "&zwj;"};
  for (const char32_t invisible : {U'\u200b', U'\u00ad', U'\u2060', U'\ufeff', U'\u200e', U'\u200d'}) {
    for (int kind = 0; kind < 4; ++kind) spellings.push_back(Spelling(invisible, kind));
  }
  return spellings;
}

// The password's letters again and again to 64 KiB, words of at most four letters (its own blanks
// end a word too, and are left out), each followed by a run of four of the blanks' spellings, the
// next four at each turn.
QByteArray BlankRuns(const QString& password) {
  const QVector<QByteArray> blanks = BlankSpellings();
  QByteArray text;
  const QVector<uint> letters = password.toUcs4();
  int turn = 0;
  const auto addRun = [&] {
    for (int i = 0; i < 4; ++i) text += blanks[turn++ % blanks.size()];
  };
  while (text.size() < 64 * 1024) {
    int inWord = 0;
    for (const uint letter : letters) {
      if (letter == ' ' || inWord == 4) {
        addRun();
        inWord = 0;
        if (letter == ' ') continue;
      }
      text += QString::fromUcs4(&letter, 1).toUtf8();
      ++inWord;
    }
    addRun();
  }
  return text;
}

// The password again and again to 64 KiB, a blank after each, an invisible character's spelling
// between each two of its letters, the next one at each turn.
QByteArray InvisiblesBetween(const QString& password) {
  const QVector<QByteArray> invisibles = InvisibleSpellings();
  const QVector<uint> letters = password.toUcs4();
  QByteArray text;
  int turn = 0;
  while (text.size() < 64 * 1024) {
    for (int i = 0; i < letters.size(); ++i) {
      if (i > 0) text += invisibles[turn++ % invisibles.size()];
      text += QString::fromUcs4(&letters[i], 1).toUtf8();
    }
    text += ' ';
  }
  return text;
}

// Text kind 0: an ordinary refusal; 1: near-matches of the password, its letters beyond ASCII
// spelt as "\u00df" ("%C3%9F&szlig;\xDF"); 2: near-matches of the password in its letters' own
// spellings, each letter's spelling another at each turn; 3: near-matches of the Basic header's
// base64, of the pair in UTF-8 and then in Latin-1 where that differs; 4, runs of 1,000 backslashes
// each ended by a "y"; 5, backslashes only; 9, "%5C", a backslash percent-encoded; 10,
// "%25252525255C", one percent-encoded six times over. Kinds 0 to 5, 9 and 10 repeat their piece to
// 64 KiB. The echoes, as long as the password makes them: 6, the password as a lossy conversion
// writes it, a "?" for each UTF-16 unit (two for an emoji), in a message; 7, the password as written
// in that message; 8, the password as written in a message in English. 11, the password's letters in
// words between runs of blanks (BlankRuns); 12, its letters with invisible characters between them
// (InvisiblesBetween). Escapes of escapes, each to 64 KiB: 13, "&" then "amp;" again and again; 14,
// "%" then "25" again and again; 15, "\u00255C" (a JSON escape of "%", then "5C") again and again;
// 16, "\u0026percnt;5C" (a JSON escape of "&", "percnt;", "5C") again and again. 17 and 18, those
// two alone, 8 and 14 bytes.
QByteArray Text(std::int64_t kind, const QString& password) {
  if (kind == 6 || kind == 7) {
    const QString echo = kind == 6 ? QString(password.size(), QLatin1Char('?')) : password;
    return (QString::fromUtf8("Passwort \u00ab") + echo + QString::fromUtf8("\u00bb ist falsch")).toUtf8();
  }
  if (kind == 8) return "Wrong password " + password.toUtf8() + " for user rig";
  if (kind == 11) return BlankRuns(password);
  if (kind == 12) return InvisiblesBetween(password);
  if (kind == 13) return Repeats("&", "amp;", 64 * 1024);
  if (kind == 14) return Repeats("%", "25", 64 * 1024);
  if (kind == 17) return "\\u00255C";
  if (kind == 18) return "\\u0026percnt;5C";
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
  if (kind == 3) {
    const QString pair = QStringLiteral("rig:") + password;
    piece = NearBasic(pair.toUtf8());
    if (pair.toLatin1() != pair.toUtf8()) piece += NearBasic(pair.toLatin1());
  }
  if (kind == 4) piece = QByteArray(1000, '\\') + 'y';
  if (kind == 5) piece = QByteArray(1024, '\\');
  if (kind == 9) piece = "%5C";
  if (kind == 10) piece = "%25252525255C";
  if (kind == 15) piece = "\\u00255C";
  if (kind == 16) piece = "\\u0026percnt;5C";
  QByteArray text;
  while (text.size() < 64 * 1024) text += piece;
  return text;
}

// The freed heap given back to the system, and the process's peak resident memory made its present
// size (Linux), so that the peak read after a case is the case's own: the process's whole memory
// while it ran, not an earlier case's.
void ResetPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The process's peak resident memory in MiB ("VmHWM"): since ResetPeakRss, or since it started where
// the system does not let the peak be reset.
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

// The process's address space in bytes ("VmSize").
rlim_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0)
      return static_cast<rlim_t>(std::strtoull(line.c_str() + 7, nullptr, 10)) << 10;
  }
  return 0;
}

// While it lives, the process's address space is bound to `extra` bytes above what it holds, or to
// the bound it had if that is lower: an allocation past it fails (std::bad_alloc), and the case
// ends "out of memory" instead of taking the machine's memory.
class AddressSpaceBound {
 public:
  explicit AddressSpaceBound(rlim_t extra) {
    getrlimit(RLIMIT_AS, &mBefore);
    rlimit bound = mBefore;
    const rlim_t wanted = AddressSpace() + extra;
    if (bound.rlim_cur == RLIM_INFINITY || bound.rlim_cur > wanted) bound.rlim_cur = wanted;
    setrlimit(RLIMIT_AS, &bound);
  }
  ~AddressSpaceBound() { setrlimit(RLIMIT_AS, &mBefore); }
  AddressSpaceBound(const AddressSpaceBound&) = delete;
  AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

 private:
  rlimit mBefore{};
};

// The user names of the credentials: 0, three letters; 1, an e-mail address of 64 letters.
QString User(std::int64_t kind) {
  return kind == 0 ? QStringLiteral("rig")
                   : QStringLiteral("lighting.desk.operator.main.stage@touring-production.example.com");
}

// The line of the text `textKind` made for the password `passwordKind` with the user `user`'s
// credentials, or with no secret to look for.
void Run(benchmark::State& state, bool withSecrets, const QString& user, std::int64_t passwordKind,
         std::int64_t textKind) {
  ResetPeakRss();
  const QString password = Password(passwordKind);
  const QByteArray bytes = Text(textKind, password);
  const QString text = QString::fromUtf8(bytes);
  const std::vector<kel::SecretForm> secrets =
      withSecrets ? kel::CredentialForms(user, password) : std::vector<kel::SecretForm>{};
  QString line;
  try {
    heap_peak::MeasurePeak(state, static_cast<std::size_t>(bytes.size()), [&] {
      line = kel::LineSafeText(text, false, secrets);
      benchmark::DoNotOptimize(line);
    });
  } catch (const std::bad_alloc&) {
    // A search that outgrows a bound on the process's memory (ulimit -v) ends its case only.
    state.SkipWithError("out of memory");
    return;
  }
  state.counters["rss_peak_MiB"] = PeakRssMiB();
  // 1 where the search went past its budget and the line leaves the text out.
  state.counters["unchecked"] = line == kel::UncheckedServerText() ? 1 : 0;
}

void Run(benchmark::State& state, bool withSecrets) {
  Run(state, withSecrets, QStringLiteral("rig"), state.range(0), state.range(1));
}

void BM_NoSecrets(benchmark::State& state) { Run(state, false); }
void BM_Credentials(benchmark::State& state) { Run(state, true); }
void BM_Users(benchmark::State& state) {
  Run(state, true, User(state.range(0)), state.range(1), state.range(2));
}

// A gigabyte of address space above what the process holds: far above what any case should take.
constexpr rlim_t kBoundedCaseBytes = rlim_t{1} << 30;
void BM_BoundedNoSecrets(benchmark::State& state) {
  const AddressSpaceBound bound(kBoundedCaseBytes);
  Run(state, false);
}
void BM_BoundedCredentials(benchmark::State& state) {
  const AddressSpaceBound bound(kBoundedCaseBytes);
  Run(state, true);
}

// The first cases as they have always been, so that their figures stay comparable; then the Basic
// header's near-matches for them, and every text for the long passwords; then the runs of
// backslashes for the passwords of backslashes and for the thirty and 200 letters beyond ASCII; then
// the lossy echoes of 1,000 and 3,000 emoji; then the passwords of backslashes on a message that
// echoes them and on texts of backslashes, as they stand and percent-encoded; last the ordinary
// passwords and the one of words on runs of blanks and on invisible characters between letters.
void Cases(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"password", "text"});
  for (const std::int64_t password : {0, 1, 2, 3, 4}) {
    for (const std::int64_t text : {0, 1, 2}) benchmark->Args({password, text});
  }
  for (const std::int64_t password : {0, 1, 2, 3, 4}) benchmark->Args({password, 3});
  for (const std::int64_t password : {5, 6}) {
    for (const std::int64_t text : {0, 1, 2, 3}) benchmark->Args({password, text});
  }
  for (const std::int64_t password : {7, 8, 9, 4, 5, 6}) {
    for (const std::int64_t text : {4, 5}) benchmark->Args({password, text});
  }
  for (const std::int64_t password : {10, 11}) benchmark->Args({password, 6});
  for (const std::int64_t password : {7, 9, 14}) {
    for (const std::int64_t text : {8, 5, 9, 10}) {
      if (password == 14 || text != 5) benchmark->Args({password, text});  // 7 and 9 on 5 are above
    }
  }
  for (const std::int64_t password : {0, 1, 2, 4, 16}) {
    for (const std::int64_t text : {11, 12}) benchmark->Args({password, text});
  }
}

// The passwords of 30,000 letters: the lossy echo of emoji, and the emoji and the letters of five
// scripts as written; the backslashes on what the thousand letters of them are on. One iteration
// each, so that a run ends even where the search takes minutes.
void LongPasswords(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"password", "text"})->Args({12, 6})->Args({12, 7})->Args({13, 7});
  for (const std::int64_t text : {8, 5, 9, 10}) benchmark->Args({15, text});
  benchmark->Iterations(1);
}

// The passwords of 30 and 200 backslashes and the one of 180 backslashes and 20 emoji, with a user
// name of 3 and one of 64 letters, on the Basic header's near-matches, the runs of backslashes, the
// backslashes only, and a backslash percent-encoded once and six times over.
void UserNames(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"user", "password", "text"});
  for (const std::int64_t password : {7, 9, 17}) {
    for (const std::int64_t user : {0, 1}) {
      for (const std::int64_t text : {3, 4, 5, 9, 10}) benchmark->Args({user, password, text});
    }
  }
}

// The escapes of escapes written again and again, 10,000 and 30,000 letters of them as the password,
// each on 64 KiB of its own pattern. One iteration each, as for the long passwords.
void EscapeRepeats(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"password", "text"})->Args({18, 13})->Args({19, 13})->Args({20, 14})->Args({21, 14});
  benchmark->Iterations(1);
}

// An ordinary password on the texts that spell an escape's sign by a second escape whose end begins
// a third: 64 KiB of them and each alone. Run under AddressSpaceBound.
void EscapedSigns(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"password", "text"});
  for (const std::int64_t text : {15, 16, 17, 18}) benchmark->Args({22, text});
}

BENCHMARK(BM_NoSecrets)->Name("NoSecrets")->Apply(Cases);
BENCHMARK(BM_Credentials)->Name("Credentials")->Apply(Cases);
BENCHMARK(BM_NoSecrets)->Name("NoSecrets")->Apply(LongPasswords);
BENCHMARK(BM_Credentials)->Name("Credentials")->Apply(LongPasswords);
BENCHMARK(BM_Users)->Name("Users")->Apply(UserNames);
BENCHMARK(BM_NoSecrets)->Name("NoSecrets")->Apply(EscapeRepeats);
BENCHMARK(BM_Credentials)->Name("Credentials")->Apply(EscapeRepeats);
BENCHMARK(BM_BoundedNoSecrets)->Name("NoSecrets")->Apply(EscapedSigns);
BENCHMARK(BM_BoundedCredentials)->Name("Credentials")->Apply(EscapedSigns);

}  // namespace
