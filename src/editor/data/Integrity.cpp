// The editor's own integrity report over its records: one finding per line ("\r\n" ends), names
// as UTF-8, numbers in decimal whatever the locale.
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/util/BitArray.h"
#include "editor/data/Cell.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"

namespace Fe {
namespace {

// One bit for each channel from 0 to kMaxChannel.
constexpr int kUniverseChannels = kMaxChannel + 1;

void WriteLine(std::ostream& out, std::string_view text) { out << text << "\r\n"; }

// Tests and sets the channel's bit; true when it was set already. Channels outside the universe
// never reach here from the mode check, which tests only clean modes.
bool TestAndSet(utl::BitArray& used, int channel) {
  // A channel of -1 (none) or beyond the universe is neither stored nor counted as a repeat.
  if (channel < 0 || channel >= kUniverseChannels) return false;
  if (used.Test(static_cast<std::uint32_t>(channel))) return true;
  used.Set(static_cast<std::uint32_t>(channel));
  return false;
}

}  // namespace

bool Cell::CheckIntegrity(int channelCount, const std::set<KEP::String>& wheelNames,
                          std::ostream& out) const {
  // Each fail writes one line and counts it, and the cell passes only with no count.
  int errors = 0;
  auto fail = [&](std::string_view text) {
    WriteLine(out, text);
    ++errors;
  };
  if (mAttributes.empty()) fail("Cell has no attributes");
  if (HasUndefinedChannel()) fail("Cell has undefined attributes");
  if (HasUndefinedWheel(wheelNames)) fail("Cell has undefined wheels");
  for (const Attribute& attribute : mAttributes) {
    // The check runs for each attribute, so two attributes with counts 0 and 3 write two lines.
    if (attribute.mChannelCount != 1 && attribute.mChannelCount != 2)
      fail("Attribute Number of Channels error");
  }
  for (const Attribute& attribute : mAttributes) {
    // A -1 coarse channel writes only this line, because -1 is below any non-negative channelCount
    // and below the universe size.
    if (attribute.mCoarse == -1) fail("Attribute Course channel undefined (specified as 0)");
    // The mode's channel count is tested first and the universe only when the channel fits it: a
    // coarse of 520 writes the mode line with channelCount 8 but the "beyond DMX channel 512" line
    // with channelCount 600.
    if (attribute.mCoarse >= channelCount) {
      fail("Attribute Course channel greater than availabe for mode's number of channels");
    } else if (attribute.mCoarse >= kUniverseChannels) {
      fail("Attribute Course channel beyond DMX channel 512");
    }
    // Only two-channel attributes have their fine channel checked.
    if (attribute.mChannelCount != 2) continue;
    if (attribute.mFine == -1) fail("Attribute Fine channel undefined (specified as 0)");
    if (attribute.mFine >= channelCount) {
      fail("Attribute Fine channel greater than availabe for mode's number of channels");
    } else if (attribute.mFine >= kUniverseChannels) {
      fail("Attribute Fine channel beyond DMX channel 512");
    }
  }
  // A save writes no own ranges for an attribute with a wheel reference, so a reference that
  // names no wheel would lose them.
  for (const Attribute& attribute : mAttributes) {
    if (attribute.HasMissingWheelRef(wheelNames)) {
      fail("Attribute wheel not found: " + ToUtf8(attribute.mWheelRef));
    }
  }
  // Each type used more than once writes one line, so two repeated types write two lines.
  std::map<std::int32_t, int> perType;
  for (const Attribute& attribute : mAttributes) ++perType[attribute.mType];
  for (const auto& [type, count] : perType) {
    if (count > 1) fail("Cell has multiple attributes with same type");
  }
  return errors == 0;
}

bool Mode::HasOverlappingChannels() const {
  // A fresh bit set each call, so earlier checks leave no marks.
  utl::BitArray used(kUniverseChannels);
  for (int c = 0; c < GetCellCount(); ++c) {
    for (const Attribute& attribute : mCells[static_cast<std::uint32_t>(c)]->mAttributes) {
      // Coarse is tested before fine, and the first repeat ends the scan: coarse 0 in cell 1 and
      // coarse 0 in cell 2 answer true at cell 2.
      if (attribute.mChannelCount >= 1 && TestAndSet(used, attribute.mCoarse)) return true;
      if (attribute.mChannelCount == 2 && TestAndSet(used, attribute.mFine)) return true;
    }
  }
  return false;
}

bool Mode::CheckIntegrity(const std::set<KEP::String>& wheelNames, std::ostream& out) const {
  int errors = 0;
  if (mName.Len() == 0) {
    WriteLine(out, "Mode name is empty!");
    ++errors;
  }
  if (GetCellCount() == 0) {
    WriteLine(out, "Mode has no cells!");
    ++errors;
  }
  const int channelCount = GetChannelCount();
  for (int c = 0; c < GetCellCount(); ++c) {
    // Every cell's lines start after a blank line and a 1-based header.
    WriteLine(out, "");
    WriteLine(out, "Cell: " + std::to_string(c + 1));
    // A failed cell counts as one mode error however many lines it wrote.
    if (!mCells[static_cast<std::uint32_t>(c)]->CheckIntegrity(channelCount, wheelNames, out)) ++errors;
  }
  // Overlap is tested only when nothing else failed, so TestAndSet sees only modes whose channels
  // passed the cell checks.
  if (errors == 0 && HasOverlappingChannels()) {
    WriteLine(out, "ERROR: Overlapping channels!");
    return false;
  }
  return errors == 0;
}

bool Fixture::CheckIntegrity(std::ostream& out) const {
  int errors = 0;
  auto fail = [&](std::string_view text) {
    WriteLine(out, text);
    ++errors;
  };
  if (mName.Len() == 0) fail("Fixture has no name!");
  if (mManufacturer.Len() == 0) fail("Fixture has no manufacturer!");
  if (GetModeCount() == 0) fail("Fixture has no modes!");
  // The names are gathered once and shared by every mode and cell check.
  const std::set<KEP::String> wheelNames = GetWheelNames();
  for (int m = 0; m < GetModeCount(); ++m) {
    const Mode& mode = *mModes[static_cast<std::uint32_t>(m)];
    const std::string number = std::to_string(m + 1);
    WriteLine(out, "Checking Mode index: " + number);
    const bool passed = mode.CheckIntegrity(wheelNames, out);
    WriteLine(out, "");
    // The mode's verdict follows its own lines, so the report reads top-down.
    WriteLine(out, "Mode " + number + " (" + ToUtf8(mode.mName) + "): " + (passed ? "Pass" : "Fail"));
    WriteLine(out, "");
    if (!passed) ++errors;
  }
  // Missing fixture names and failed modes both count toward failure.
  return errors == 0;
}

bool Fixture::IsValid() const {
  std::ostringstream discard;
  // With badbit set the stream drops every write, so IsValid runs the same checks without building
  // the text.
  discard.setstate(std::ios::badbit);
  return CheckIntegrity(discard);
}

}  // namespace Fe
