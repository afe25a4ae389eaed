// The search of a secret over the places of a server's text: where each secret is spelled, letter
// by letter, each letter in any of the spellings that TokenReader reads (FailureTextTokens.h), and
// the stretches those spellings cover, merged into marks.
// Cost: each secret is run over the examined text once for all starts, as a regular-expression
// engine runs a pattern: the time is at most the examined places times the secret's letters times
// the tokens read at a place; the memory is the secret, the examined text and the letters reached
// at the places still ahead. Nothing recurses per letter.
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/CloudFailureText.h"
#include "library/FailureTextTokens.h"

namespace kel::failure_text {

// A piece of a secret: one ASCII character (`beyond` null), or one letter beyond ASCII (a
// surrogate pair is one).
struct Piece {
  char32_t code = 0;
  // The letter's number: its code for an ASCII character, 0x80 on for those beyond ASCII (the
  // order they were first spelled in, Spellings::letters).
  std::int32_t id = 0;
  const BeyondAscii* beyond = nullptr;
  // A blank, or a run of them, of the secret: spelled by any run of units the line shows as a blank
  // (ShownAsBlank), and by their escapes. Its code is " " and its id that of " ".
  bool blank = false;
};

struct SpelledSecret {
  std::vector<Piece> pieces;
  const QString* mark = nullptr;
  qsizetype reach = 0;               // the most units a spelling of it, or a look at one, takes
  std::vector<std::int32_t> firsts;  // the first of its letters of each distinct letter
  std::int32_t idBound = 0;          // above every id of its letters
  // The letters reached after a blank (below the secret's letters): a further blank unit there
  // lengthens the blank's run.
  std::vector<std::int32_t> afterBlank;
};

// The secrets letter by letter, each letter beyond ASCII of them spelled once.
struct Spellings {
  std::vector<SpelledSecret> secrets;
  std::deque<BeyondAscii> letters;
  // A password may hold thousands: each letter beyond ASCII and its id (Piece::id).
  std::unordered_map<char32_t, std::pair<const BeyondAscii*, std::int32_t>> byCode;
  qsizetype reach = 0;  // of the longest secret
  // By id: the last secret (its number and 1) that a letter was seen in as it was spelled.
  std::vector<std::size_t> seenIn;

  std::pair<const BeyondAscii*, std::int32_t> Beyond(char32_t code) {
    const auto [found, added] = byCode.try_emplace(code, nullptr, 0);
    if (added) {
      found->second = {&letters.emplace_back(SpellBeyondAscii(code)),
                       static_cast<std::int32_t>(0x80 + letters.size() - 1)};
    }
    return found->second;
  }
};

// The secrets letter by letter.
Spellings SpellAll(const std::vector<SecretForm>& secrets);

// A stretch of the text that a spelling of a secret covers, [from, to), and the mark that stands
// for it; `order` is the secret's place among those given.
struct Span {
  qsizetype from;
  qsizetype to;
  const QString* mark;
  std::size_t order;
};

// The budget of a search of the secrets in one text, above what an ordinary password costs on any
// text: a password of at most 200 letters of any kind, beside a user name of up to 64 letters,
// stays within it on the most hostile texts known (64 KiB of backslashes, as they stand or
// percent-encoded at any depth, the costliest; about a tenth of the budget), each secret reading
// only its own reach past the head. It counts the letters handed on from place to place, the ends
// read, and the letters of a range of them looked at once (a run of letters handed on at once
// counts an eighth of a unit each, a range looked at a quarter), the bytes of the letters kept for
// places ahead and of the places' tokens, and the token reader's own bounds (kMostReadWork,
// kMostReadBytes), which hold inside each of its reads. A unit of work takes some 10 to 20 ns, so
// that a search stops within 3 s on one core whatever the secrets and the text. Past any of them the
// search stops and Marks says `unchecked`: its work and memory grow with the secret's letters times
// the text's places, and a long password of backslashes, or of "&" and "amp;" again and again, on a
// text of them would take seconds and gigabytes.
inline constexpr std::size_t kMostSearchWork = 150'000'000;
inline constexpr std::size_t kMostSearchBytes = 32u << 20;

// The marks of the secrets spelled from the first `starts` places of `searched` (the examined
// head), merged where they overlap, or touch under the same mark, in the order of the text (the
// mark of the one that starts first, then the longest, then the secret given first). `stop`
// becomes the earliest start of a spelling that runs past the head, or that the text ends inside
// of where it `goesOn`, if before it: the line ends there. `runs` lets a place that many letters
// reach hand runs of them on at once; without it each letter is handed on alone, which gives the
// same answers. Past the budget above, `unchecked` is set and no mark is given.
std::vector<Span> Marks(QStringView searched, qsizetype starts, bool goesOn, const Spellings& spellings,
                        bool runs, qsizetype& stop, bool& unchecked);

}  // namespace kel::failure_text
