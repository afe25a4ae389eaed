// The search of a secret over the places of a server's text.
#include "library/FailureTextSearch.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kel::failure_text {

namespace {

// Where the spellings of one character that start at a place in the text end. `cut` is set when
// the text ends inside a spelling that fits as far as it goes.
struct Ends {
  std::vector<qsizetype> at;
  bool cut = false;
};

// The most units a spelling of one ASCII character takes, or a look at one: "&DiacriticalGrave;",
// "&#x" and eight digits and ";", the character percent-encoded a dozen times.
constexpr qsizetype kLetterReach = 32;

// The most units a spelling of one letter beyond ASCII is looked for beyond the examined head: its
// longest spellings but the absurd (a letter encoded twice, each of its characters' bytes
// percent-encoded, "%C3%A2%E2%80%9A%C2%AC" for the euro sign, is 21). A longer one that starts in the
// head and runs past what is searched is left out with the rest of the text, never shown.
constexpr qsizetype kBeyondAsciiReach = 64;

// The secret letter by letter.
SpelledSecret Spell(const SecretForm& secret, Spellings& spellings) {
  SpelledSecret spelled;
  spelled.mark = &secret.mark;
  const QStringView text = secret.text;
  spelled.pieces.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    const char32_t code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (ShownAsBlank(code)) {
      // A run of blanks is one piece: the line folds any run of them into one.
      if (spelled.pieces.empty() || !spelled.pieces.back().blank) {
        spelled.pieces.push_back({U' ', U' ', nullptr, true});
        spelled.reach += kLetterReach;
      }
    } else if (code < 0x80) {
      spelled.pieces.push_back({code, static_cast<std::int32_t>(code), nullptr});
      spelled.reach += kLetterReach;
    } else {
      const auto [beyond, id] = spellings.Beyond(code);
      spelled.pieces.push_back({code, id, beyond});
      spelled.reach += kBeyondAsciiReach;
    }
    i += n;
  }
  for (std::size_t k = 1; k < spelled.pieces.size(); ++k) {
    if (spelled.pieces[k - 1].blank) spelled.afterBlank.push_back(static_cast<std::int32_t>(k));
  }
  // The distinct letters.
  const std::size_t seen = spellings.secrets.size() + 1;
  spelled.idBound = static_cast<std::int32_t>(0x80 + spellings.letters.size());
  if (spellings.seenIn.size() < static_cast<std::size_t>(spelled.idBound))
    spellings.seenIn.resize(static_cast<std::size_t>(spelled.idBound), 0);
  for (std::size_t k = 0; k < spelled.pieces.size(); ++k) {
    std::size_t& in = spellings.seenIn[static_cast<std::size_t>(spelled.pieces[k].id)];
    if (in == seen) continue;
    in = seen;
    spelled.firsts.push_back(static_cast<std::int32_t>(k));
  }
  return spelled;
}

// The values a TokenReader must keep for the secrets' letters beyond ASCII.
std::vector<std::uint32_t> WantedTokens(const Spellings& spellings) {
  std::vector<std::uint32_t> wanted;
  for (const BeyondAscii& letter : spellings.letters) {
    wanted.insert(wanted.end(), letter.chars.begin(), letter.chars.end());
    for (std::size_t b = 0; b < letter.bytes.size(); ++b) {
      if (letter.bytes[b]) wanted.push_back(kByteToken | static_cast<std::uint32_t>(b + 0x80));
    }
    for (const CharRun& run : letter.runs)
      wanted.insert(wanted.end(), run.chars.begin(), run.chars.begin() + run.size);
  }
  return wanted;
}

// Whether no spelling of `piece` can begin with the unit `unit`: an ASCII unit that starts no
// escape stands for itself only ("+" for a blank too), and a letter beyond ASCII may begin only
// with an escape's unit or a lossy conversion's "?". Any other unit may begin one.
bool CannotBeginWith(char16_t unit, const Piece& piece) {
  if (unit >= 0x80) return false;
  if (piece.beyond) return !piece.beyond->asciiStarts[unit];
  if (piece.blank) return !ShownAsBlank(unit) && unit != u'+' && !StartsEscape(unit);
  return unit != piece.code && !StartsEscape(unit);
}

// The same for the unit at `at` (below the text's size).
bool CannotBegin(const TokenReader& reader, qsizetype at, const Piece& piece) {
  return CannotBeginWith(reader.UnitAt(at), piece);
}

// Where the spellings of the letter beyond ASCII `letter` starting at `at` end.
void BeyondAsciiEnds(TokenReader& reader, qsizetype at, const BeyondAscii& letter, Ends& ends) {
  if (at >= reader.size()) {
    ends.cut = true;  // the text ends where the letter would begin
    return;
  }
  const char16_t unit = reader.UnitAt(at);
  if (unit < 0x80 && !letter.asciiStarts[unit]) return;  // an ASCII unit that stands only for itself
  const auto [first, last] = reader.At(at, ends.cut);
  bool runStarts = false;
  for (const Token* token = first; token != last; ++token) {
    if (token->second != 0) continue;  // two characters (PairSteps)
    if (token->value & kByteToken) {
      if (letter.bytes[(token->value & 0xFF) - 0x80]) ends.at.push_back(token->end);
      continue;
    }
    if (std::binary_search(letter.chars.begin(), letter.chars.end(), token->value))
      ends.at.push_back(token->end);
    runStarts =
        runStarts || std::binary_search(letter.runStarts.begin(), letter.runStarts.end(), token->value);
  }
  if (!runStarts) return;
  for (const CharRun& run : letter.runs) {
    // The run's characters one after another; the places reached after each are few, and any past
    // the first few are the same spellings again.
    constexpr std::size_t kMostPlaces = 8;
    std::array<qsizetype, kMostPlaces> reached{at};
    std::size_t count = 1;
    for (std::size_t k = 0; k < run.size && count > 0; ++k) {
      std::array<qsizetype, kMostPlaces> next{};
      std::size_t nextCount = 0;
      for (std::size_t r = 0; r < count; ++r) {
        if (reached[r] >= reader.size()) {
          ends.cut = true;
          continue;
        }
        const char16_t unit = reader.UnitAt(reached[r]);
        if (unit < 0x80 && !letter.asciiStarts[unit]) continue;  // a run's characters: "?" or beyond ASCII
        const auto [from, to] = reader.At(reached[r], ends.cut);
        for (const Token* token = from; token != to && nextCount < kMostPlaces; ++token) {
          if (token->value == run.chars[k] && token->second == 0) next[nextCount++] = token->end;
        }
      }
      reached = next;
      count = nextCount;
    }
    ends.at.insert(ends.at.end(), reached.begin(), reached.begin() + count);
  }
}

// Whether the character `c` (a token's value, kByteToken clear) is the letter `piece` as it stands.
bool Fits(const Piece& piece, std::uint32_t c) {
  if (c & kByteToken) return false;
  if (piece.beyond) return std::binary_search(piece.beyond->chars.begin(), piece.beyond->chars.end(), c);
  return piece.blank ? ShownAsBlank(c) : c == piece.code;
}

// Where the spellings of `piece` starting at `at` end.
void PieceEnds(TokenReader& reader, qsizetype at, const Piece& piece, Ends& ends) {
  if (piece.beyond) {
    BeyondAsciiEnds(reader, at, *piece.beyond, ends);
    return;
  }
  if (at >= reader.size()) {
    ends.cut = true;  // the text ends where the character would begin
    return;
  }
  const char16_t unit = reader.UnitAt(at);
  if (unit < 0x80 && !StartsEscape(unit)) {
    // An ASCII unit that starts no escape is one unit that reads as itself only: no place to read.
    if (!CannotBeginWith(unit, piece)) ends.at.push_back(at + 1);
    return;
  }
  const auto [first, last] = reader.At(at, ends.cut);
  for (const Token* token = first; token != last; ++token) {
    if (token->second == 0 && Fits(piece, token->value)) ends.at.push_back(token->end);
  }
}

// Where a secret is spelled in a text, from every place where a spelling may start: each of its
// letters in any of its spellings, in any mix. The text is run through once for all starts, the way
// a regular-expression engine runs a pattern: each place holds the letters reached there (how many
// of the secret's letters a spelling has spelled when it reaches the place), each with the earliest
// start of a spelling that reached it, and hands them on to the places where the next letter's
// spellings from it end. A spelling of the whole secret gives the stretch from that earliest start
// to its end, so that spellings which overlap or touch are all covered. Each letter reached at a
// place is worked out once, and the ends of a letter at a place are read once for all the letters
// of the secret it stands for: the time is at most the places times the secret's letters times the
// tokens read at a place, nothing recurses, and the memory is the letters reached at the places
// still ahead: arrays by letter for the next few places, lists for those further on (a run of
// backslashes), each given back when its place is passed. A place that many letters reach (a
// text that fits the secret many ways) hands runs of them on at once; where nothing is handed on,
// the run goes on at the next place where the secret's first letter may begin.
class SecretSearch {
 public:
  // `starts` places (the examined head) may begin a spelling; `inner` marks those of them inside
  // what reads as one character of UTF-8, where only a first letter's byte in a one-byte code page
  // can begin one.
  // `runs` lets a place that holds many letters hand runs of them on at once (RunRuns); without it
  // each letter is handed on alone, which gives the same answers.
  SecretSearch(TokenReader& tokens, qsizetype starts, const std::vector<bool>& inner, bool runs)
      : mTokens(&tokens), mStarts(starts), mInner(&inner), mRuns(runs) {
    // The places by unit, counted and then placed: one room for them all.
    for (qsizetype p = 0; p < starts; ++p) ++mPlacesFrom[UnitClass(p) + 1];
    for (std::size_t unit = 1; unit < mPlacesFrom.size(); ++unit) mPlacesFrom[unit] += mPlacesFrom[unit - 1];
    mPlaces.resize(static_cast<std::size_t>(starts));
    std::array<std::int32_t, 0x81> next;
    std::copy(mPlacesFrom.begin(), mPlacesFrom.end() - 1, next.begin());
    for (qsizetype p = 0; p < starts; ++p)
      mPlaces[static_cast<std::size_t>(next[UnitClass(p)]++)] = static_cast<std::int32_t>(p);
  }

  // Adds the stretch of every spelling of `secret` that starts before `starts` to `spans`. Returns
  // the earliest start of a spelling that the text ends inside of while it fits as far as it goes
  // (-1 for none): the text may go on to finish it.
  qsizetype Run(const SpelledSecret& secret, std::size_t order, std::vector<Span>& spans) {
    const auto letters = static_cast<std::int32_t>(secret.pieces.size());
    if (letters == 0) return -1;
    // The secret's own reach past the head: a spelling of it that starts there ends within it, or
    // is cut where the text goes on (Beyond).
    const qsizetype size = std::min(mTokens->size(), mStarts + secret.reach);
    mLimited = size < mTokens->size();
    mCutBeyond = kNone;
    Starts(secret);
    if (mStartsOf.empty()) return -1;
    // What the runs before left is all kNone again (each place run through gives back its letters),
    // and what they knew of a place stands at other stamps (mPlaceBase).
    mPlaceBase += mSize + 1;
    mSize = size;
    mLetters = letters;
    if (mKnown.size() < static_cast<std::size_t>(secret.idBound))
      mKnown.resize(static_cast<std::size_t>(secret.idBound));
    for (Near& near : mNear) {
      if (near.earliest.size() < static_cast<std::size_t>(letters))
        near.earliest.resize(static_cast<std::size_t>(letters), kNone);
      near.letters.clear();
      near.lowest = kNone;
      near.highest = -1;
      near.dense = false;
    }
    if (mSpare.size() < static_cast<std::size_t>(letters))
      mSpare.resize(static_cast<std::size_t>(letters), kNone);
    qsizetype cutStart = -1;
    mFurthest = -1;
    std::size_t nextStart = 0;
    for (qsizetype p = 0; p <= size; ++p) {
      if (OverBudget()) return -1;
      if (p > mFurthest) {
        // Nothing is handed on ahead: on to the next place where a spelling may start, or the end.
        if (nextStart == mStartsOf.size()) break;
        p = mStartsOf[nextStart];
      }
      // The letters reached here, each once with its earliest start: a spelling may start here.
      Near& here = mNear[static_cast<std::size_t>(p) % kNear];
      if (nextStart < mStartsOf.size() && mStartsOf[nextStart] == p) {
        Reach(here, 0, static_cast<std::int32_t>(p));
        ++nextStart;
      }
      if (static_cast<std::size_t>(p) < mAhead.size()) {
        std::vector<Reached>& handed = mAhead[static_cast<std::size_t>(p)];
        for (const Reached& reached : handed) Reach(here, reached.letters, reached.start);
        GiveBack(handed);
      }
      if (here.letters.empty() && !here.dense) continue;
      mEnds.clear();  // the ends read at the place before
      mKinds.clear();
      // Few letters, or letters far apart, are run through one by one.
      const std::size_t many = here.letters.size();
      if (here.dense || (mRuns && many >= static_cast<std::size_t>(kShortRun) &&
                         many * 4 >= static_cast<std::size_t>(here.highest - here.lowest + 1))) {
        RunRuns(secret, order, p, here, spans, cutStart);
        continue;
      }
      here.lowest = kNone;
      here.highest = -1;
      const bool pairs = PairsAt(p);
      // A letter is handed on to this place's own slot only from kNear places ahead, never here.
      for (const std::int32_t reachedLetters : here.letters) {
        const auto at = static_cast<std::size_t>(reachedLetters);
        const std::int32_t start = here.earliest[at];
        here.earliest[at] = kNone;
        if (reachedLetters > 0) SkipOn(secret, p, reachedLetters, start, cutStart);
        if (pairs) PairStep(secret, order, p, reachedLetters, start, spans);
        // Most letters looked for cannot begin where they are looked for: no ends to read.
        if (p < size && CannotBegin(*mTokens, p, secret.pieces[at])) continue;
        const Known& known = EndsOf(secret.pieces[at], p, false);
        if (known.cut && (cutStart < 0 || start < cutStart)) cutStart = start;
        const bool last = reachedLetters + 1 == letters;
        for (std::uint32_t k = 0; k < known.count; ++k) {
          const qsizetype end = mEnds[known.first + k];
          if (end <= p) continue;  // a spelling takes at least one unit
          if (last) {
            spans.push_back({start, end, secret.mark, order});
          } else {
            HandOne(p, end, {reachedLetters + 1, start});
          }
        }
      }
      here.letters.clear();
    }
    if (mCutBeyond != kNone && (cutStart < 0 || mCutBeyond < cutStart)) cutStart = mCutBeyond;
    return cutStart;
  }

  // Whether the search went past its budget and stopped.
  bool Over() const { return mOver; }

  // Whether the last run stopped at its secret's reach before the text's end: the text goes on
  // past what it searched.
  bool Limited() const { return mLimited; }

 private:
  // Asked at each place run through; the reader's share is looked at every few places, and at
  // once where the search's own work or rooms grow past what it last saw by a margin.
  bool OverBudget() {
    if (mOver) return true;
    if (--mUntilLook > 0 && mWork < mLookWork && mHeld < mLookHeld) return false;
    mUntilLook = 64;
    mLookWork = mWork + kMostSearchWork / 64;
    mLookHeld = mHeld + kMostSearchBytes / 64;
    mOver = mWork > kMostSearchWork || mHeld + mTokens->HeldBytes() > kMostSearchBytes || mTokens->Over();
    return mOver;
  }

  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();

  // A letter reached at a place: how many of the secret's letters are spelled, and the earliest
  // start of a spelling that has spelled them there.
  struct Reached {
    std::int32_t letters;
    std::int32_t start;
  };

  // The ends of one letter's spellings at the place being run through, in mEnds.
  struct Known {
    qsizetype place = -1;  // mPlaceBase and the place
    std::size_t first = 0;
    std::uint32_t count = 0;
    bool cut = false;
    std::int32_t kind = 0;  // the same for letters whose spellings end at the same places here
  };

  // Whether a spelling of the secret whose first letter may begin with the unit beyond ASCII at
  // `p` (a raw byte, CannotBeginWith) may begin there: inside what reads as one character of UTF-8
  // only a first letter's byte in a one-byte code page can.
  bool CanStartInside(const SpelledSecret& secret, qsizetype p) const {
    if (!(*mInner)[static_cast<std::size_t>(p)]) return true;
    const Piece& first = secret.pieces.front();
    return first.beyond && first.beyond->bytes[mTokens->UnitAt(p) - kRawByteBase - 0x80];
  }

  // The places of the examined head where a spelling of the secret may begin, in order, into
  // mStartsOf: those of the ASCII units its first letter may begin with, and those of the others
  // that CanStartInside allows.
  void Starts(const SpelledSecret& secret) {
    mStartsOf.clear();
    const Piece& first = secret.pieces.front();
    for (char16_t unit = 0; unit < 0x80; ++unit) {
      if (!CannotBeginWith(unit, first))
        mStartsOf.insert(mStartsOf.end(), PlacesOf(unit), PlacesOf(unit + 1));
    }
    for (const std::int32_t* p = PlacesOf(0x80); p != PlacesOf(0x81); ++p) {
      if (CanStartInside(secret, *p)) mStartsOf.push_back(*p);
    }
    std::sort(mStartsOf.begin(), mStartsOf.end());
  }

  // The unit at `p` of the examined head, 0x80 for any other than ASCII.
  std::size_t UnitClass(qsizetype p) const { return std::min<std::size_t>(mTokens->UnitAt(p), 0x80); }

  // The places of the head where the unit of class `unit` stands, and past them.
  const std::int32_t* PlacesOf(std::size_t unit) const { return mPlaces.data() + mPlacesFrom[unit]; }

  // The letters reached at one of the next few places, each once with its earliest start: most
  // spellings of a letter are a few units long, so most letters are handed on to these.
  struct Near {
    std::vector<std::int32_t> earliest;  // by letters reached, kNone for none
    std::vector<std::int32_t> letters;   // those reached, in the order first reached
    std::int32_t lowest = kNone;         // the fewest and most letters reached
    std::int32_t highest = -1;
    bool dense = false;  // handed runs of letters at once: `letters` does not list them all
  };

  // The kind of the ends of the secret's letter `k` at `p` (EndsOf).
  std::int32_t KindAt(const SpelledSecret& secret, std::int32_t k, qsizetype p) {
    const Piece& piece = secret.pieces[static_cast<std::size_t>(k)];
    const Known& known = mKnown[static_cast<std::size_t>(piece.id)];
    return known.place == mPlaceBase + p ? known.kind : EndsOf(piece, p).kind;
  }

  // Whether every letter of the secret ends at the same places at `p`, asked where a run of `span`
  // letters is to be run through, at least four times as many as the secret's distinct letters (a
  // long password of a few letters, echoed as a lossy conversion writes it): then the run is one.
  bool AllAlike(const SpelledSecret& secret, qsizetype p, std::int32_t span) {
    if (static_cast<std::size_t>(span) < 4 * secret.firsts.size()) return false;
    std::int32_t kind = -1;
    for (const std::int32_t k : secret.firsts) {
      const std::int32_t other = KindAt(secret, k, p);
      if (other < 0 || (kind >= 0 && other != kind)) return false;
      kind = other;
    }
    return true;
  }

  // Whether two letters' spellings end at the same places.
  bool SameEnds(const Known& a, const Known& b) const {
    return a.count == b.count && a.cut == b.cut &&
           std::equal(mEnds.begin() + static_cast<std::ptrdiff_t>(a.first),
                      mEnds.begin() + static_cast<std::ptrdiff_t>(a.first + a.count),
                      mEnds.begin() + static_cast<std::ptrdiff_t>(b.first));
  }

  // Runs through a place that holds many letters reached, close together (a text that fits the
  // secret many ways, such as a lossy conversion's "?" for each letter): runs of letters whose
  // spellings end at the same places are handed on together, each letter to the next, an element
  // after element minimum over the run that the compiler makes vector instructions of.
  void RunRuns(const SpelledSecret& secret, std::size_t order, qsizetype p, Near& here,
               std::vector<Span>& spans, qsizetype& cutStart) {
    const auto last = static_cast<std::int32_t>(secret.pieces.size()) - 1;
    std::int32_t* const from = here.earliest.data();
    // A letter not reached (kNone) may stand in a run: it hands on nothing. The letters of the
    // range are each looked at, and given back, whether reached or not: a unit of work for four.
    mWork += static_cast<std::size_t>(here.highest - here.lowest) / 4 + 1;
    const bool alike = AllAlike(secret, p, here.highest - here.lowest + 1);
    for (std::int32_t a = here.lowest; a <= here.highest;) {
      if (from[a] == kNone) {
        ++a;
        continue;
      }
      const Known& known = EndsOf(secret.pieces[static_cast<std::size_t>(a)], p);
      std::int32_t b = alike ? here.highest : a;
      while (b < here.highest && KindAt(secret, b + 1, p) == known.kind) ++b;
      if (known.cut) {
        const std::int32_t earliest = *std::min_element(from + a, from + b + 1);
        if (cutStart < 0 || earliest < cutStart) cutStart = earliest;
      }
      // The letters handed on: all of the run but the secret's last letter, whose spellings end it.
      const std::int32_t through = b == last ? b - 1 : b;
      for (std::uint32_t k = 0; k < known.count; ++k) {
        const qsizetype end = mEnds[known.first + k];
        if (end <= p) continue;  // a spelling takes at least one unit
        if (b == last && from[last] != kNone) spans.push_back({from[last], end, secret.mark, order});
        if (through >= a) HandRange(p, end, a, through, 1, from);
      }
      a = b + 1;
    }
    // Invisible characters between letters, and blank units that lengthen a blank's run, keep the
    // letters reached as they are.
    const std::int32_t lo = std::max(here.lowest, 1);
    const std::int32_t hi = std::min(here.highest, last);
    if (lo <= hi) {
      const Skips& skips = SkipsAt(p);
      if (skips.cut) {
        const std::int32_t earliest = *std::min_element(from + lo, from + hi + 1);
        if (earliest != kNone && (cutStart < 0 || earliest < cutStart)) cutStart = earliest;
      }
      for (const qsizetype end : skips.invisible) HandRange(p, end, lo, hi, 0, from);
      if (!skips.blanks.empty()) {
        const auto first = std::lower_bound(secret.afterBlank.begin(), secret.afterBlank.end(), lo);
        for (auto k = first; k != secret.afterBlank.end() && *k <= hi; ++k) {
          if (from[*k] == kNone) continue;
          for (const qsizetype end : skips.blanks) HandOne(p, end, {*k, from[*k]});
        }
      }
    }
    if (PairsAt(p)) {
      for (std::int32_t a = here.lowest; a <= here.highest; ++a) {
        if (from[a] != kNone) PairStep(secret, order, p, a, from[a], spans);
      }
    }
    std::fill(from + here.lowest, from + here.highest + 1, kNone);
    here.letters.clear();
    here.lowest = kNone;
    here.highest = -1;
    here.dense = false;
  }
  // Hands the letters `a` to `through` reached at `p` (their earliest starts in `from`, kNone for a
  // letter not reached), each `shift` letters further, on to `end`.
  void HandRange(qsizetype p, qsizetype end, std::int32_t a, std::int32_t through, std::int32_t shift,
                 const std::int32_t* from) {
    if (end > mSize) {
      Beyond(*std::min_element(from + a, from + through + 1));
      return;
    }
    if (end - p >= static_cast<qsizetype>(kNear)) {
      for (std::int32_t letter = a; letter <= through; ++letter) {
        if (from[letter] != kNone) HandOn(end, {letter + shift, from[letter]});
      }
      return;
    }
    Near& to = mNear[static_cast<std::size_t>(end) % kNear];
    mFurthest = std::max(mFurthest, end);
    if (through - a < kShortRun) {
      // Each letter alone, so that the place it is handed on to lists it.
      for (std::int32_t letter = a; letter <= through; ++letter) {
        if (from[letter] != kNone) Reach(to, letter + shift, from[letter]);
      }
      return;
    }
    // An element after element minimum, in vector instructions: a few letters' work for a unit.
    mWork += static_cast<std::size_t>(through - a) / 8 + 1;
    std::int32_t* const into = to.earliest.data() + shift;
    for (std::int32_t letter = a; letter <= through; ++letter)
      into[letter] = std::min(into[letter], from[letter]);
    to.dense = true;
    to.lowest = std::min(to.lowest, a + shift);
    to.highest = std::max(to.highest, through + shift);
  }

  // Hands one letter reached at `p` on to `end`, after it.
  void HandOne(qsizetype p, qsizetype end, Reached reached) {
    if (end > mSize) {
      Beyond(reached.start);
      return;
    }
    if (end - p >= static_cast<qsizetype>(kNear)) {
      HandOn(end, reached);
      return;
    }
    Reach(mNear[static_cast<std::size_t>(end) % kNear], reached.letters, reached.start);
    mFurthest = std::max(mFurthest, end);
  }

  // The ends at a place of its invisible characters and of its units shown as a blank, read once
  // for the place; `cut` when the text ends inside a spelling of one.
  struct Skips {
    qsizetype place = -1;  // mPlaceBase and the place
    std::vector<qsizetype> invisible;
    std::vector<qsizetype> blanks;
    bool cut = false;
  };

  const Skips& SkipsAt(qsizetype p) {
    if (mSkips.place == mPlaceBase + p) return mSkips;
    mSkips.place = mPlaceBase + p;
    mSkips.invisible.clear();
    mSkips.blanks.clear();
    mSkips.cut = false;
    if (p >= mSize) return mSkips;
    const char16_t unit = mTokens->UnitAt(p);
    if (unit < 0x80 && !StartsEscape(unit)) {
      // One unit that reads as itself: a blank unit, or the form encoding's "+" for a blank.
      if (ShownAsBlank(unit) || unit == u'+') mSkips.blanks.push_back(p + 1);
      return mSkips;
    }
    const auto [first, last] = mTokens->At(p, mSkips.cut);
    for (const Token* token = first; token != last; ++token) {
      if (token->end <= p || (token->value & kByteToken) || token->second != 0) continue;
      if (Invisible(token->value)) mSkips.invisible.push_back(token->end);
      if (ShownAsBlank(token->value)) mSkips.blanks.push_back(token->end);
    }
    return mSkips;
  }

  // A spelling that runs past the secret's reach, from `start`: cut where the text goes on.
  void Beyond(std::int32_t start) { mCutBeyond = std::min(mCutBeyond, start); }

  // Whether a token of two characters stands at `p` (an HTML5 name for two, "&fjlig;").
  bool PairsAt(qsizetype p) {
    if (p >= mSize || !StartsEscape(mTokens->UnitAt(p))) return false;
    bool cut = false;
    mTokens->At(p, cut);
    return mTokens->Pairs(p);
  }

  // Hands the letter `letters` reached at `p` two letters on over a token there that spells it and
  // the next together; where that ends the secret, the stretch is a spelling of it.
  void PairStep(const SpelledSecret& secret, std::size_t order, qsizetype p, std::int32_t letters,
                std::int32_t start, std::vector<Span>& spans) {
    if (letters + 2 > mLetters) return;
    bool cut = false;
    const auto [first, last] = mTokens->At(p, cut);
    for (const Token* token = first; token != last; ++token) {
      if (token->second == 0 || token->end <= p) continue;
      if (!Fits(secret.pieces[static_cast<std::size_t>(letters)], token->value) ||
          !Fits(secret.pieces[static_cast<std::size_t>(letters) + 1], token->second))
        continue;
      ++mWork;
      if (letters + 2 == mLetters) {
        spans.push_back({start, token->end, secret.mark, order});
      } else {
        HandOne(p, token->end, {letters + 2, start});
      }
    }
  }

  // Hands the letter reached at `p` on over an invisible character there, or over a blank unit
  // there after a blank of the secret.
  void SkipOn(const SpelledSecret& secret, qsizetype p, std::int32_t letters, std::int32_t start,
              qsizetype& cutStart) {
    const Skips& skips = SkipsAt(p);
    if (skips.invisible.empty() && skips.blanks.empty() && !skips.cut) return;
    if (skips.cut && (cutStart < 0 || start < cutStart)) cutStart = start;
    for (const qsizetype end : skips.invisible) HandOne(p, end, {letters, start});
    if (secret.pieces[static_cast<std::size_t>(letters) - 1].blank) {
      for (const qsizetype end : skips.blanks) HandOne(p, end, {letters, start});
    }
  }

  static constexpr std::size_t kNear = 8;
  // A run of letters shorter than this is handed on letter by letter: a place handed few letters
  // lists them, and is run through by its list rather than by the range they span.
  static constexpr std::int32_t kShortRun = 16;

  // Takes a letter reached at a near place, keeping its earliest start.
  void Reach(Near& near, std::int32_t letters, std::int32_t start) {
    ++mWork;
    std::int32_t& earliest = near.earliest[static_cast<std::size_t>(letters)];
    if (earliest == kNone) {
      near.letters.push_back(letters);
      near.lowest = std::min(near.lowest, letters);
      near.highest = std::max(near.highest, letters);
    }
    earliest = std::min(earliest, start);
  }

  // The ends of `piece` at `p`, read once for the place; with `kinds`, the letters of the first
  // few sets of ends get kinds of their own (RunRuns).
  const Known& EndsOf(const Piece& piece, qsizetype p, bool kinds = true) {
    Known& known = mKnown[static_cast<std::size_t>(piece.id)];
    if (known.place == mPlaceBase + p) return known;
    mScratch.at.clear();
    mScratch.cut = false;
    PieceEnds(*mTokens, p, piece, mScratch);
    mWork += mScratch.at.size() + 1;
    known.place = mPlaceBase + p;
    known.first = mEnds.size();
    known.count = static_cast<std::uint32_t>(mScratch.at.size());
    known.cut = mScratch.cut;
    mEnds.insert(mEnds.end(), mScratch.at.begin(), mScratch.at.end());
    // Letters of a secret mostly end at a few sets of places at one place (none, one unit, a run of
    // a lossy conversion's "?"): those of the first few sets are known as alike.
    known.kind = -1 - piece.id;  // alike only itself
    if (!kinds) return known;
    for (const std::int32_t other : mKinds) {
      if (SameEnds(mKnown[static_cast<std::size_t>(other)], known)) {
        known.kind = mKnown[static_cast<std::size_t>(other)].kind;
        return known;
      }
    }
    if (mKinds.size() < kKinds) {
      known.kind = static_cast<std::int32_t>(mKinds.size());
      mKinds.push_back(piece.id);
    }
    return known;
  }

  // Hands a letter reached on to the place `end`, kNear or more places ahead (a run of backslashes, an
  // escape of many "%25"s). A place may be handed the same letter from several places before it; once it
  // holds more than twice the secret's letters, each is kept once, so that a place ahead never holds more
  // than that.
  void HandOn(qsizetype end, Reached reached) {
    ++mWork;
    mFurthest = std::max(mFurthest, end);
    // Room for the places, made when first needed: every place handed letters is run through and
    // gives its room back, so that they are all empty when a run ends.
    if (mAhead.size() <= static_cast<std::size_t>(mSize)) mAhead.resize(static_cast<std::size_t>(mSize) + 1);
    std::vector<Reached>& ahead = mAhead[static_cast<std::size_t>(end)];
    if (ahead.capacity() == 0 && !mPool.empty()) {
      ahead.swap(mPool.back());
      mPool.pop_back();
    }
    const std::size_t room = ahead.capacity();
    ahead.push_back(reached);
    mHeld += (ahead.capacity() - room) * sizeof(Reached);
    if (ahead.size() > 2 * static_cast<std::size_t>(mLetters) + 16) KeepEachOnce(ahead);
  }

  void KeepEachOnce(std::vector<Reached>& ahead) {
    std::size_t kept = 0;
    for (const Reached& reached : ahead) {
      std::int32_t& earliest = mSpare[static_cast<std::size_t>(reached.letters)];
      if (earliest == kNone) ahead[kept++] = reached;
      earliest = std::min(earliest, reached.start);
    }
    ahead.resize(kept);
    for (Reached& reached : ahead) {
      reached.start = mSpare[static_cast<std::size_t>(reached.letters)];
      mSpare[static_cast<std::size_t>(reached.letters)] = kNone;
    }
  }

  // Keeps a passed place's room for a place ahead.
  void GiveBack(std::vector<Reached>& passed) {
    if (passed.capacity() == 0) return;
    passed.clear();
    mPool.emplace_back();
    mPool.back().swap(passed);
  }

  TokenReader* mTokens;
  std::size_t mWork = 0;  // letters handed on and ends read, of all the runs
  std::size_t mHeld = 0;  // bytes of the rooms of the places ahead
  bool mOver = false;
  int mUntilLook = 0;  // places to run through before the budget is looked at again
  std::size_t mLookWork = 0;
  std::size_t mLookHeld = 0;
  qsizetype mStarts;
  const std::vector<bool>* mInner;
  bool mRuns;
  qsizetype mFurthest = -1;  // the furthest place a letter was handed on to in this run
  // The places of the examined head in order of their unit's class (UnitClass), and where those of
  // each class begin.
  std::vector<std::int32_t> mPlaces;
  std::array<std::int32_t, 0x82> mPlacesFrom{};
  std::vector<std::int32_t> mStartsOf;       // the places where the secret being run may start
  qsizetype mSize = 0;                       // of the text the secret being run reaches
  bool mLimited = false;                     // below the text's size
  std::int32_t mCutBeyond = kNone;           // the earliest start of a spelling past the reach
  std::int32_t mLetters = 0;                 // of the secret being run
  qsizetype mPlaceBase = 0;                  // of this run's stamps of places, past those of the runs before
  std::array<Near, kNear> mNear;             // by place modulo kNear
  std::vector<std::vector<Reached>> mAhead;  // by place: the letters handed on to it from further back
  std::vector<std::vector<Reached>> mPool;
  std::vector<std::int32_t> mSpare;  // by letters reached: the earliest start, for KeepEachOnce
  std::vector<Known> mKnown;         // by the letter's id in the secret
  static constexpr std::size_t kKinds = 8;
  std::vector<std::int32_t> mKinds;  // a letter's id for each set of ends met at this place
  std::vector<qsizetype> mEnds;
  Ends mScratch;
  Skips mSkips;
};

// The stretches that spellings cover, merged where they overlap, or touch under the same mark,
// in the order of the text; where several are merged, the mark is the first one's (the earliest
// start, then the longest, then the secret given first).
std::vector<Span> Merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    if (a.from != b.from) return a.from < b.from;
    if (a.to != b.to) return a.to > b.to;
    return a.order < b.order;
  });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty()) {
      Span& last = merged.back();
      if (span.from < last.to || (span.from == last.to && *span.mark == *last.mark)) {
        last.to = std::max(last.to, span.to);
        continue;
      }
    }
    merged.push_back(span);
  }
  return merged;
}

}  // namespace

// The marks of the secrets spelled from the first `starts` places of `searched` (the examined
// head), merged. `stop` becomes the earliest start of a spelling that runs past the head, or that
// the text ends inside of where it `goesOn`, if before it: the line ends there.
std::vector<Span> Marks(QStringView searched, qsizetype starts, bool goesOn, const Spellings& spellings,
                        bool runs, qsizetype& stop, bool& unchecked) {
  // The places inside what reads as one character of UTF-8: a secret written in a one-byte code page
  // may begin there, its first byte continuing a sequence that the message's byte before it begins.
  std::vector<bool> inner(static_cast<std::size_t>(starts), false);
  for (qsizetype i = 0; i < starts;) {
    if (!IsRawByte(searched[i])) {
      ++i;
      continue;
    }
    const qsizetype n = ShownAt(searched.left(starts), i).size;
    for (qsizetype k = i + 1; k < i + n; ++k) inner[static_cast<std::size_t>(k)] = IsRawByte(searched[k]);
    i += n;
  }
  TokenReader tokens(searched, WantedTokens(spellings));
  SecretSearch search(tokens, starts, inner, runs);
  std::vector<Span> spans;
  for (std::size_t s = 0; s < spellings.secrets.size(); ++s) {
    const qsizetype cutStart = search.Run(spellings.secrets[s], s, spans);
    // The reader may have stopped at its bounds after the search last looked: what it left unread
    // may hold a spelling.
    if (search.Over() || tokens.Over()) {
      unchecked = true;
      return {};
    }
    if ((goesOn || search.Limited()) && cutStart >= 0) stop = std::min(stop, cutStart);
  }
  std::vector<Span> marks = Merged(std::move(spans));
  for (const Span& mark : marks) {
    if (mark.to > starts) stop = std::min(stop, mark.from);
  }
  return marks;
}

Spellings SpellAll(const std::vector<SecretForm>& secrets) {
  Spellings spellings;
  spellings.secrets.reserve(secrets.size());
  for (const SecretForm& secret : secrets) {
    spellings.secrets.push_back(Spell(secret, spellings));
    spellings.reach = std::max(spellings.reach, spellings.secrets.back().reach);
  }
  return spellings;
}

}  // namespace kel::failure_text
