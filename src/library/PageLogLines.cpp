// What the synchronisation writes to the log about the records of one reply page.
#include "library/PageLogLines.h"

#include <algorithm>

#include "platform/Text.h"

namespace kel {

void PageLogLines::Page::End() {
  // Once ended, a page leaves alone the one begun after it.
  if (mEnded) return;
  mEnded = true;
  try {
    mLines.End();
  } catch (...) {
    // The count line is lost; the page's work is not.
  }
}

void PageLogLines::Begin(std::string what) {
  if (mInPage) End();
  mInPage = true;
  mWhat = std::move(what);
  mRecordsNamed = 0;
  mPageLinesWritten = 0;
  mHeldLevel = 3;
  mHeld.clear();
}

void PageLogLines::End() {
  if (!mInPage) return;
  mInPage = false;
  if (mHeld.empty()) return;
  std::size_t total = 0;
  std::string kinds;
  for (const auto& [kind, count] : mHeld) {
    total += count;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " " + kind;
  }
  mHeld.clear();
  mWrite(mHeldLevel, "Cloud sync: " + mWhat + ": " + std::to_string(total) +
                         " more lines about its records were not written (" + kinds + ")");
}

bool PageLogLines::Holds(std::size_t& written, std::size_t bound, unsigned level, const char* kind) {
  if (!mInPage) return false;
  if (written < bound) {
    ++written;
    return false;
  }
  Hold(level, kind, 1);
  return true;
}

void PageLogLines::Count(unsigned level, const char* kind, std::size_t count) {
  if (count == 0) return;
  if (!mInPage) {
    mWrite(level,
           "Cloud sync: the lines of " + std::to_string(count) + " more " + kind + " were not written");
    return;
  }
  Hold(level, kind, count);
}

void PageLogLines::Hold(unsigned level, const char* kind, std::size_t count) {
  mHeldLevel = std::min(mHeldLevel, level);
  const auto counted =
      std::find_if(mHeld.begin(), mHeld.end(), [kind](const auto& held) { return held.first == kind; });
  if (counted == mHeld.end()) {
    mHeld.emplace_back(kind, count);
  } else {
    counted->second += count;
  }
}

std::string PageLogLines::ServerText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Back to the start of the sequence the limit falls in, when it would split one.
  std::size_t cut = limit;
  for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
    const std::size_t start = limit - back;
    const std::size_t length = rw::text::Utf8SequenceLength(text, start);
    if (length != 0) {
      if (start + length > limit) cut = start;
      break;
    }
    // A byte that is neither a sequence's start nor inside one: nothing to keep whole.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  return std::string(text.substr(0, cut)) + "...[" + std::to_string(text.size()) + " bytes, cut]";
}

}  // namespace kel
