// A server's line is the same whether the password's search hands runs of letters on at once, where
// many of them reach one place, or each letter alone: on lossy echoes of long passwords, on runs of
// backslashes, and on texts of the password's letters in random mixes of their spellings.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_runs {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";

QString Letter(char32_t code) { return QString::fromUcs4(&code, 1); }

QString Repeated(const QString& text, int times) {
  QString out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

// A text as a report shows it: printable ASCII as it stands (a backslash doubled), every other
// character as "\u{...}" of its code point.
std::string Readable(const QString& text) {
  std::string out;
  for (const uint code : text.toUcs4()) {
    if (code == '\\') {
      out += "\\\\";
    } else if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", code);
      out += escaped;
    }
  }
  return out;
}

// Holds each text's line to the one found letter by letter, counting the texts, the lines that hide
// something (so that the texts are seen to reach the secrets) and those that differ, the first few
// of them described; and searches each line again for the secrets.
class Comparison {
 public:
  void Check(const QString& password, const Secrets& secrets, const QString& text, bool more) {
    ++mTexts;
    const QString line = kel::LineSafeText(text, more, secrets);
    const QString letterByLetter = kel::LineSafeTextLetterByLetter(text, more, secrets);
    if (line.contains(QLatin1String("***"))) ++mHiding;
    const testing::AssertionResult clean = LineSpellsNoSecret(line, secrets);
    if (!clean && ++mSpelling <= kReported)
      mSpellingReport += "\n  password " + Readable(password) + "\n  text     " + Readable(text) + "\n  " +
                         clean.message() + "\n";
    if (line == letterByLetter) return;
    if (++mDiffering > kReported) return;
    mReport += "\n  password " + Readable(password) + "\n  text     " + Readable(text) +
               (more ? " (more follows)" : "") + "\n  line            " + Readable(line) +
               "\n  letter by letter " + Readable(letterByLetter) + "\n";
  }

  int texts() const { return mTexts; }
  int hiding() const { return mHiding; }

  // Whether every line agreed; else how many did not, the first few described.
  testing::AssertionResult Agreed() const {
    if (mDiffering == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << mDiffering << " of " << mTexts << " lines differ, the first:" << mReport;
  }

  // Whether no line, searched again, spelled a secret; else how many did, the first few described.
  testing::AssertionResult SpelledNoSecret() const {
    if (mSpelling == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << mSpelling << " of " << mTexts << " lines spell a secret, the first:" << mSpellingReport;
  }

 private:
  static constexpr int kReported = 4;
  int mTexts = 0;
  int mHiding = 0;
  int mDiffering = 0;
  std::string mReport;
  int mSpelling = 0;
  std::string mSpellingReport;
};

// Letters of passwords: emoji (beyond the first plane), letters beyond ASCII of several scripts
// (Latin, Cyrillic, Greek, Hebrew, Arabic, Thai, CJK, the euro sign) and ASCII ones.
const std::u32string kEmoji = U"🔥😀🎉👍🚀🦄";
const std::u32string kBeyond = U"éßüñłžčğıπλжщяאעشกไ€文桜";
const std::u32string kAscii = U"aZ3!x-9q_K";

// How a password's letters are chosen by their place in it: mixes of the kinds of letters.
struct Mix {
  const char* name;
  char32_t (*letter)(int at);
};
const Mix kMixes[] = {
    {"emoji, beyond ASCII and ASCII in turn",
     [](int i) {
       const std::u32string* kinds[] = {&kEmoji, &kBeyond, &kAscii};
       const std::u32string& kind = *kinds[i % 3];
       return kind[static_cast<std::size_t>(i / 3) % kind.size()];
     }},
    {"emoji only", [](int i) { return kEmoji[static_cast<std::size_t>(i * 7 + i / 5) % kEmoji.size()]; }},
    {"beyond ASCII of every script",
     [](int i) { return kBeyond[static_cast<std::size_t>(i * 5 + i / 3) % kBeyond.size()]; }},
    {"mostly emoji, now and then ASCII",
     [](int i) {
       return i % 5 == 4 ? kAscii[static_cast<std::size_t>(i) % kAscii.size()]
                         : kEmoji[static_cast<std::size_t>(i) % kEmoji.size()];
     }},
    // Letters whose one byte in a code page (0xEF: "\u044f" in ISO 8859-5 and DOS's Cyrillic page,
    // "\u043f" in Windows-1251, "\u05df" in Windows-1255, "\u03bf" in Windows-1253, "\u00ef" in
    // Windows-1252) begins U+FFFD's UTF-8: at a U+FFFD their spellings end after that byte or the
    // whole character, an emoji's after it or the next one, as many ends at other places.
    {"emoji beside letters whose byte begins U+FFFD",
     [](int i) {
       const std::u32string ef = U"\u044f\u043f\u05df\u03bf\u00ef";
       if (i % 5 == 4) return kAscii[static_cast<std::size_t>(i / 5) % kAscii.size()];
       if (i % 2 == 0) return kEmoji[static_cast<std::size_t>(i / 2) % kEmoji.size()];
       return ef[static_cast<std::size_t>(i / 2) % ef.size()];
     }},
    // Runs of one letter repeated, of lengths 1 to 4, then another: runs of equal letters and of
    // different ones alternate.
    {"runs of repeated letters",
     [](int i) {
       const char32_t letters[] = {U'🔥', U'é', U'a', U'🔥', U'ж', U'😀', U'a', U'文'};
       int run = 0;
       for (int left = i;; ++run) {
         const int length = run % 4 + 1;
         if (left < length) break;
         left -= length;
       }
       return letters[run % 8];
     }},
};

QString Password(const Mix& mix, int length) {
  QString password;
  for (int i = 0; i < length; ++i) password += Letter(mix.letter(i));
  return password;
}

// How a lossy conversion echoes a password: its ASCII letters as they are, the others as "?" for each
// UTF-16 unit, as U+FFFD for each letter, or a mix of "?" and "??" for an emoji and of "?" and U+FFFD
// for another letter.
enum class Loss { kQuestionPerUnit, kReplacementPerLetter, kMixed };

QString LossyEcho(const QString& password, Loss loss) {
  QString echo;
  int beyond = 0;
  for (const uint code : password.toUcs4()) {
    if (code < 0x80) {
      echo += QChar(static_cast<char16_t>(code));
      continue;
    }
    const bool emoji = code > 0xFFFF;
    switch (loss) {
      case Loss::kQuestionPerUnit:
        echo += emoji ? QStringLiteral("??") : QStringLiteral("?");
        break;
      case Loss::kReplacementPerLetter:
        echo += QChar::ReplacementCharacter;
        break;
      case Loss::kMixed:
        if (emoji) {
          echo += beyond % 3 == 1 ? QStringLiteral("?") : QStringLiteral("??");
        } else {
          echo += beyond % 2 == 0 ? QString(QChar::ReplacementCharacter) : QStringLiteral("?");
        }
        break;
    }
    ++beyond;
  }
  return echo;
}

// An echo as a server's text: in a message, twice back to back, cut short where the text ends,
// between noise that a lossy conversion writes too (more of it right before the echo than the
// password's first letters may stand for, so that where a spelling starts matters), and as a URL's
// "user:password"; `more` both ways where the text ends in what may go on to spell more letters.
// `fewer` keeps the three where most letters reach a place at once.
struct Text {
  QString text;
  bool more;
};

QVector<Text> Placed(const QString& echo, bool fewer) {
  const QString noise = QStringLiteral("?\uFFFD??x\uFFFD");
  const QString twice = QStringLiteral("Wrong password: ") + echo + echo;
  const QString cut = QStringLiteral("Wrong password: ") + echo.left(echo.size() / 2);
  const QString between = noise + QStringLiteral("\uFFFD??\uFFFD") + echo + noise + noise;
  if (fewer) return {{twice, false}, {cut, true}, {between, true}};
  return {
      {QStringLiteral("Login for rig failed: password '%1' was rejected.").arg(echo), false},
      {QStringLiteral("GET https://rig:%1@cloud.example/fixtures failed").arg(echo), false},
      {twice, false},
      {twice, true},
      {cut, false},
      {cut, true},
      {QStringLiteral("Wrong password: ") + echo.left(echo.size() - 1), true},
      {between, false},
      {between, true},
  };
}

const Loss kLosses[] = {Loss::kQuestionPerUnit, Loss::kReplacementPerLetter, Loss::kMixed};

// Each lossy echo of passwords of every mix, of 1 to 300 letters, in every place. The search letter
// by letter costs the places times the letters reached at each: a short password is echoed every
// way, one of 30 letters in one loss (a different one for each mix), and the longest (120 and 300
// letters, in turn by mix) in the places where most letters reach a place.
TEST(CloudPasswordRuns, LossyEchoesGiveTheLineFoundLetterByLetter) {
  Comparison comparison;
  for (std::size_t m = 0; m < std::size(kMixes); ++m) {
    for (const int length : {1, 4, 30, m % 2 == 0 ? 300 : 120}) {
      const QString password = Password(kMixes[m], length);
      const Secrets secrets = kel::CredentialForms(kUser, password);
      for (std::size_t l = 0; l < std::size(kLosses); ++l) {
        if (length > 4 && l != (m + static_cast<std::size_t>(length)) % std::size(kLosses)) continue;
        for (const Text& text : Placed(LossyEcho(password, kLosses[l]), length > 30))
          comparison.Check(password, secrets, text.text, text.more);
      }
    }
  }
  EXPECT_TRUE(comparison.Agreed());
  EXPECT_TRUE(comparison.SpelledNoSecret());
  // Most echoes are found: the cut ones are left out with the rest of the text instead.
  EXPECT_GE(comparison.hiding(), comparison.texts() / 2) << comparison.texts() << " texts";
}

// Passwords of backslashes with other letters among them, on runs of backslashes of many lengths
// and on their echoes with each backslash as it stands or escaped once or more (two, four, eight of
// them), also as JSON or URL escapes.
TEST(CloudPasswordRuns, BackslashRunsGiveTheLineFoundLetterByLetter) {
  const QString bs = QStringLiteral("\\");
  const QVector<QString> passwords = {
      Repeated(bs, 3),
      Repeated(bs, 40),
      Repeated(bs, 3) + QStringLiteral("a") + Repeated(bs, 3),
      Repeated(bs + QStringLiteral("\u00e9") + bs, 12),
      Repeated(Repeated(bs, 5) + QStringLiteral("x"), 8) + bs,
      QStringLiteral("n") + Repeated(bs, 7) + QStringLiteral("u00e9"),
      Repeated(bs + QStringLiteral("\U0001F525"), 20),
  };
  Comparison comparison;
  for (const QString& password : passwords) {
    const Secrets secrets = kel::CredentialForms(kUser, password);
    QVector<Text> texts;
    // A run inside a message, or at the end of a text that goes on.
    for (const int run : {1, 2, 3, 7, 16, 33, 64, 65, 130}) {
      if (run % 2 == 1)
        texts.push_back(
            {QStringLiteral("path C:") + Repeated(bs, run) + QStringLiteral("x rejected"), false});
      if (run % 2 == 0 || run > 60) texts.push_back({QStringLiteral("path C:") + Repeated(bs, run), true});
    }
    for (const int times : {1, 2, 4, 8}) {
      QString echo = password;
      echo.replace(bs, Repeated(bs, times));
      texts.push_back({QStringLiteral("bad password \"") + echo + QStringLiteral("\""), false});
      texts.push_back({echo.left(echo.size() * 2 / 3), true});
    }
    QString json = password;
    json.replace(QStringLiteral("\u00e9"), QStringLiteral("\\u00e9")).replace(bs, QStringLiteral("\\u005c"));
    texts.push_back({QStringLiteral("{\"message\": \"") + json + QStringLiteral("\"}"), false});
    QString url = password;
    url.replace(bs, QStringLiteral("%5C"));
    texts.push_back({QStringLiteral("/login?pw=") + url + QStringLiteral("%5C%5c%255C"), true});
    for (const Text& text : texts) comparison.Check(password, secrets, text.text, text.more);
  }
  EXPECT_TRUE(comparison.Agreed());
  EXPECT_TRUE(comparison.SpelledNoSecret());
  EXPECT_GE(comparison.hiding(), comparison.texts() / 4) << comparison.texts() << " texts";
}

// A random text of a password's letters: each letter in one of the spellings the line's search
// reads, some letters dropped, doubled or swapped, between random noise, now and then echoed twice
// or cut short.
class RandomTexts {
 public:
  explicit RandomTexts(std::mt19937::result_type seed) : mRandom(seed) {}

  QString NextPassword() {
    const int length = Chance(70) ? Between(1, 12) : Chance(67) ? Between(13, 60) : Between(61, 300);
    const bool runs = Chance(30);  // letters repeated in runs
    QString password;
    while (password.toUcs4().size() < length) {
      const QString letter = Letter(AnyLetter());
      password += runs ? Repeated(letter, Between(1, 5)) : letter;
    }
    return QString::fromUcs4(password.toUcs4().constData(), length);
  }

  QString NextText(const QString& password) {
    const QVector<uint> letters = password.toUcs4();
    const int sameSpelling = Chance(40) ? Between(0, kSpellings - 1) : -1;
    QVector<QString> spellings;
    for (const uint code : letters)
      spellings += Spelled(code, sameSpelling >= 0 ? sameSpelling : Between(0, kSpellings - 1));
    for (int k = 0; k < spellings.size(); ++k) {
      if (Chance(4)) {
        spellings.remove(k--);
      } else if (Chance(4)) {
        spellings.insert(k, spellings[k]);
        ++k;
      } else if (Chance(4) && k + 1 < spellings.size()) {
        std::swap(spellings[k], spellings[k + 1]);
      }
    }
    QString echo;
    for (const QString& spelling : spellings) echo += spelling;
    if (Chance(15)) echo += echo;
    QString text = Noise() + echo + Noise();
    if (Chance(20)) text.truncate(Between(0, static_cast<int>(text.size())));
    return text;
  }

  bool Chance(int percent) { return Between(0, 99) < percent; }

 private:
  static constexpr int kSpellings = 10;

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(mRandom); }

  char32_t AnyLetter() {
    // ASCII letters of escapes' signs among the others, so that spellings begin inside spellings.
    static const std::u32string ascii = kAscii + U"\\%&#;+ ?u";
    const std::u32string* kinds[] = {&kEmoji, &kBeyond, &ascii};
    const std::u32string& kind = *kinds[Between(0, 2)];
    return kind[static_cast<std::size_t>(Between(0, static_cast<int>(kind.size()) - 1))];
  }

  QString Noise() {
    static const std::u32string signs = U"??\uFFFD\\\\%&#;a x9\u00e9\U0001F525";
    QString noise;
    for (int k = Between(0, 10); k > 0; --k)
      noise += Letter(signs[static_cast<std::size_t>(Between(0, static_cast<int>(signs.size()) - 1))]);
    return noise;
  }

  // The letter in one of the spellings the search reads.
  QString Spelled(char32_t code, int spelling) {
    const QString letter = Letter(code);
    const QByteArray utf8 = letter.toUtf8();
    switch (spelling) {
      case 1:  // UTF-8 percent-encoded, ASCII too
        return QString::fromLatin1(utf8.toPercentEncoding(QByteArray(), utf8));
      case 2:  // percent-encoded twice: "%25C3%25A9"
        return QString::fromLatin1(utf8.toPercentEncoding(QByteArray(), utf8).toPercentEncoding());
      case 3:  // an HTML decimal entity, mostly with its ";"
        return QStringLiteral("&#") + QString::number(code) + (Chance(80) ? QStringLiteral(";") : QString());
      case 4:  // an HTML hexadecimal entity, leading zeros now and then
        return QStringLiteral("&#x") + (Chance(30) ? QStringLiteral("00") : QString()) +
               QString::number(code, 16).toUpper() + QStringLiteral(";");
      case 5: {  // JSON escapes, a surrogate pair as two
        QString escaped;
        for (const QChar unit : letter)
          escaped += QStringLiteral("\\u") + QString::number(unit.unicode(), 16).rightJustified(4, u'0');
        return escaped;
      }
      case 6:  // a lossy conversion's "?" for each unit
        return code < 0x80 ? letter : Repeated(QStringLiteral("?"), static_cast<int>(letter.size()));
      case 7:  // U+FFFD for the letter or for each unit
        return code < 0x80 ? letter
                           : Repeated(QString(QChar::ReplacementCharacter),
                                      Chance(50) ? 1 : static_cast<int>(letter.size()));
      case 8:  // a backslash escaped once or more; another letter as a JSON escape behind a run of them
        if (code == '\\') return Repeated(letter, 1 << Between(1, 3));
        return Repeated(QStringLiteral("\\"), Between(1, 4)) + QStringLiteral("u") +
               QString::number(letter[0].unicode(), 16).rightJustified(4, u'0') +
               (letter.size() == 2 ? QStringLiteral("\\u") + QString::number(letter[1].unicode(), 16)
                                   : QString());
      case 9:  // its UTF-8 bytes read as Latin-1 ("\u00c3\u00a9" for "\u00e9")
        return QString::fromLatin1(utf8);
      default:  // as written
        return letter;
    }
  }

  std::mt19937 mRandom;
};

// Some 300 random texts of 70 passwords, each as a whole text or as the head of a longer one by
// chance; fewer of a longer password, whose search letter by letter costs more.
TEST(CloudPasswordRuns, RandomSpellingsGiveTheLineFoundLetterByLetter) {
  RandomTexts random(20240517);
  Comparison comparison;
  for (int p = 0; p < 70; ++p) {
    const QString password = random.NextPassword();
    const Secrets secrets = kel::CredentialForms(kUser, password);
    const int letters = static_cast<int>(password.toUcs4().size());
    for (int t = letters > 60 ? 2 : letters > 12 ? 3 : 5; t > 0; --t)
      comparison.Check(password, secrets, random.NextText(password), random.Chance(50));
  }
  EXPECT_TRUE(comparison.Agreed());
  EXPECT_TRUE(comparison.SpelledNoSecret());
  EXPECT_GE(comparison.hiding(), comparison.texts() / 4) << comparison.texts() << " texts";
}

}  // namespace cloud_password_runs
