// What the synchronisation writes to the log about the records of one reply page of a cloud server,
// bounded whatever the page holds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel {

// A page may hold far more records than were asked for: a server that sends a page of millions of
// malformed elements, and sends it again at every tick because no mark in it moves, would otherwise
// add a line per element to the log each time, until the disk is full. So a page names its first
// kRecordLines records that have something to say (a malformed record, a refused definition, a
// failed write, a name that is not UTF-8, ...), each in its one line, and writes the first
// kPageLines of its lines about no single record (a manufacturer that its records name and the
// local copy lacks); the rest are counted by kind, and the end of the page writes one line with
// those counts. A text of the server that a line quotes (an ID, a name) is cut to ServerText's
// bound, so that each line stays short too.
class PageLogLines {
 public:
  // As many records as a page asked for holds (the synchronisation asks for 20 at a time): every
  // record that a well-formed server's page skips is named.
  static constexpr std::size_t kRecordLines = 20;
  // Lines about no single record: a page of 20 records names at most 20 manufacturers.
  static constexpr std::size_t kPageLines = 20;
  // The most bytes of one text of the server that a line quotes.
  static constexpr std::size_t kTextBytes = 64;

  // Writes one line at a level (1 error, 2 warning, 3 information).
  using Writer = std::function<void(unsigned level, const std::string& text)>;
  explicit PageLogLines(Writer write) : mWrite(std::move(write)) {}

  // The lines of one page, from this object's making to its end (End, or its destruction), which
  // writes the count line of what was not written (a failure to write it is dropped). Pages do not
  // nest: a page begun while another is open ends that one first.
  class Page {
   public:
    // `what` names the page in the count line ("the fixture page").
    Page(PageLogLines& lines, std::string what) : mLines(lines) { mLines.Begin(std::move(what)); }
    ~Page() { End(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    // Ends the page now, so that its count line comes right after its lines (and before whatever
    // the cycle writes next); later ends do nothing.
    void End();

   private:
    PageLogLines& mLines;
    bool mEnded = false;
  };

  // The one line about one record of the page, that `text()` makes, written at `level` while the
  // page has named fewer than kRecordLines records; after that it is counted under `kind` (what the
  // count line says of it: "malformed records", "failed writes") and `text` is not called. Each
  // record has one such line at the most, so that the bound counts the records named. Outside a
  // page every line is written.
  template <typename MakeText>
  void RecordLine(unsigned level, const char* kind, MakeText&& text) {
    if (!Holds(mRecordsNamed, kRecordLines, level, kind)) mWrite(level, std::forward<MakeText>(text)());
  }

  // A line of the page about no single record of it, bounded as RecordLine is, apart from the
  // records' lines (it takes no record's place): kPageLines a page.
  template <typename MakeText>
  void PageLine(unsigned level, const char* kind, MakeText&& text) {
    if (!Holds(mPageLinesWritten, kPageLines, level, kind)) mWrite(level, std::forward<MakeText>(text)());
  }

  // Counts `count` lines about records under `kind` that are not written one by one (records the
  // page holds as one entry beside the one whose line was written): within a page they join the
  // count line; outside one, a line says how many there were.
  void Count(unsigned level, const char* kind, std::size_t count);

  // A text of the server as a line quotes it: as it stands when it has at most `limit` bytes; else
  // its first bytes up to the limit (without a UTF-8 sequence that the limit would split), then
  // "...[<its size> bytes, cut]".
  static std::string ServerText(std::string_view text, std::size_t limit = kTextBytes);

 private:
  void Begin(std::string what);
  void End();
  // Whether the line is held back (counted, not written): it is written while `written`, which
  // it then counts, is below `bound`.
  bool Holds(std::size_t& written, std::size_t bound, unsigned level, const char* kind);
  // Counts `count` lines of the kind as not written.
  void Hold(unsigned level, const char* kind, std::size_t count);

  Writer mWrite;
  bool mInPage = false;
  std::string mWhat;
  std::size_t mRecordsNamed = 0;
  std::size_t mPageLinesWritten = 0;
  // What was not written: the most severe level, and the count of each kind in the order first met.
  unsigned mHeldLevel = 3;
  std::vector<std::pair<std::string, std::size_t>> mHeld;
};

}  // namespace kel
