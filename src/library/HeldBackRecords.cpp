// The fixture records that the cloud synchronisation holds back for now, and their tries.
#include "library/HeldBackRecords.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "library/CloudDeployment.h"
#include "library/LocalFixtureDBImpl.h"

namespace kel {

namespace {

// Whether a record of the map (by fixture id) names the manufacturer.
template <typename Records>
bool AnyNames(const Records& records, std::int32_t manufacturer) {
  // Scans the whole map, so the cost grows with the number of records; it serves both the waiting
  // and the passed-over maps, whose values each carry a manufacturer.
  return std::any_of(records.begin(), records.end(),
                     [manufacturer](const auto& entry) { return entry.second.manufacturer == manufacturer; });
}

}  // namespace

bool HeldBackRecords::StartWait(std::int32_t id, std::int32_t manufacturer, Clock::time_point now) {
  // try_emplace inserts only for a new id, so a record seen again on a later page keeps its first
  // start time.
  const auto [waiting, added] = mWaiting.try_emplace(id, WaitingRecord{manufacturer, now});
  if (added) return true;
  // Same manufacturer: the wait goes on from its old start. Another manufacturer: the wait
  // restarts at `now`.
  if (waiting->second.manufacturer == manufacturer) return false;
  waiting->second = WaitingRecord{manufacturer, now};
  return true;
}

void HeldBackRecords::EndWait(std::int32_t id) { mWaiting.erase(id); }

HeldBackRecords::WaitState HeldBackRecords::StateOfWait(std::int32_t id, Clock::time_point now) const {
  const auto waiting = mWaiting.find(id);
  if (waiting == mWaiting.end()) return WaitState::kNone;
  // With a 30 s wait started at t=0, a check at 29.9 s gives kLasts and one at exactly 30 s gives
  // kOver, because the comparison is >=.
  return now - waiting->second.since >= mWait ? WaitState::kOver : WaitState::kLasts;
}

void HeldBackRecords::SetAskIntervals(std::chrono::milliseconds first, std::chrono::milliseconds cap) {
  // An interval of nothing would never grow.
  mFirstAsk = std::max(first, std::chrono::milliseconds(1));
  // The cap is raised to at least the first interval, so the min() in Asked never makes an
  // interval shorter than the first.
  mAskCap = std::max(cap, mFirstAsk);
}

bool HeldBackRecords::Load(Clock::time_point now) {
  // With no store there is nothing to read; once loaded, later calls do nothing.
  if (mLoaded || mStore == nullptr) return true;
  const std::optional<std::vector<PassedOverRow>> rows = mStore->ReadPassedOver();
  // mLoaded stays false, so the next call reads the rows again.
  if (!rows) return false;
  mLoaded = true;
  for (const PassedOverRow& row : *rows) {
    // Held back in this run already, the record is as this run knows it.
    if (!mPassed.try_emplace(row.id, PassedRecord{row.mark, row.manufacturer}).second) continue;
    // Its manufacturer is asked for in the first cycle.
    mAsks.try_emplace(row.manufacturer, Ask{mFirstAsk, now});
  }
  if (!rows->empty()) {
    CloudLog(3, std::to_string(rows->size()) +
                    " fixtures passed over for their manufacturer in an earlier run are asked for again once "
                    "the local copy holds it");
  }
  return true;
}

void HeldBackRecords::BeginChanges() {
  mInTransaction = true;
  // Drops any changes left over from an earlier transaction that was never closed.
  mPending.clear();
}

void HeldBackRecords::CommitChanges() {
  mInTransaction = false;
  // Applied in the order they were made, so a pass-over followed by a leave of the same id ends
  // with the record gone.
  for (const Change& change : mPending) Apply(change);
  mPending.clear();
}

void HeldBackRecords::DropChanges() {
  mInTransaction = false;
  mPending.clear();
}

void HeldBackRecords::Make(const Change& change) {
  if (mInTransaction) {
    mPending.push_back(change);
    return;
  }
  Apply(change);
}

void HeldBackRecords::Apply(const Change& change) {
  const std::int32_t id = change.id;
  switch (change.kind) {
    case Change::kPassOver:
      mWaiting.erase(id);
      mPassed[id] = change.record;
      // try_emplace leaves an existing Ask for this manufacturer untouched, so its grown interval
      // is kept; a new one is first due one interval after the pass-over.
      mAsks.try_emplace(change.record.manufacturer, Ask{mFirstAsk, change.at + mFirstAsk});
      return;
    case Change::kLeave: {
      // The count of tries ends even when the record was never passed over.
      mTries.erase(id);
      const auto passed = mPassed.find(id);
      if (passed == mPassed.end()) return;
      const std::int32_t manufacturer = passed->second.manufacturer;
      mPassed.erase(passed);
      // The ask schedule goes only when no other passed-over record names the manufacturer;
      // waiting records do not keep it.
      if (!AnyNames(mPassed, manufacturer)) mAsks.erase(manufacturer);
      return;
    }
    case Change::kClearTries:
      mTries.erase(id);
      return;
  }
}

bool HeldBackRecords::PassedOrPassing(std::int32_t id) const {
  // Counting pending pass-overs lets Forget remove a store row that was written inside the
  // still-open transaction.
  return mPassed.count(id) != 0 || std::any_of(mPending.begin(), mPending.end(), [id](const Change& change) {
           return change.kind == Change::kPassOver && change.id == id;
         });
}

void HeldBackRecords::PassOver(std::int32_t id, std::int32_t mark, std::int32_t manufacturer,
                               Clock::time_point now) {
  // Kept for this run all the same: only a restart would forget it.
  if (mStore != nullptr && !mStore->KeepPassedOver(PassedOverRow{id, mark, manufacturer})) {
    CloudLog(
        1, "Cloud sync: fixture " + std::to_string(id) +
               " passed over could not be noted in the local database; a restart would not ask for it again");
  }
  // The memory change may be deferred to CommitChanges, but the store row above is written at
  // once.
  Make(Change{Change::kPassOver, id, PassedRecord{mark, manufacturer}, now});
}

std::optional<HeldBackRecords::PassedRecord> HeldBackRecords::Passed(std::int32_t id) const {
  const auto passed = mPassed.find(id);
  if (passed == mPassed.end()) return std::nullopt;
  return passed->second;
}

std::optional<std::pair<std::int32_t, HeldBackRecords::PassedRecord>> HeldBackRecords::NextPassed(
    std::int64_t after) const {
  const auto next =
      mPassed.upper_bound(static_cast<std::int32_t>(std::clamp<std::int64_t>(after, INT32_MIN, INT32_MAX)));
  if (next == mPassed.end()) return std::nullopt;
  return *next;
}

void HeldBackRecords::Supersede(std::int32_t id, std::int32_t mark) {
  const auto passed = mPassed.find(id);
  // A record at the same mark stays held back; only a different mark supersedes it.
  if (passed != mPassed.end() && passed->second.mark != mark) Forget(id);
}

void HeldBackRecords::Forget(std::int32_t id) {
  // A row left behind costs the next start one request, whose answer drops it.
  if (PassedOrPassing(id) && mStore != nullptr && !mStore->DropPassedOver(id)) {
    CloudLog(
        1, "Cloud sync: fixture " + std::to_string(id) + " could not be struck from the records passed over");
  }
  Make(Change{Change::kLeave, id, {}, {}});
}

// Unlike Forget, this never touches the store, so the next start asks for the record again.
void HeldBackRecords::Leave(std::int32_t id) { Make(Change{Change::kLeave, id, {}, {}}); }

bool HeldBackRecords::Wanted(std::int32_t manufacturer) const {
  return AnyNames(mWaiting, manufacturer) || AnyNames(mPassed, manufacturer);
}

std::optional<std::int32_t> HeldBackRecords::NextManufacturerToAsk(std::int64_t after,
                                                                   Clock::time_point now) const {
  std::optional<std::int32_t> next;
  const auto consider = [&](std::int32_t manufacturer) {
    // Keeps the smallest manufacturer strictly above `after`. With after=5, waits for 3 and 9, and
    // an ask due for 7, the answer is 7.
    if (manufacturer > after && (!next || manufacturer < *next)) next = manufacturer;
  };
  for (const auto& [id, waiting] : mWaiting) {
    if (StateOfWait(id, now) == WaitState::kLasts) consider(waiting.manufacturer);
  }
  for (const auto& [manufacturer, ask] : mAsks) {
    if (ask.next <= now) consider(manufacturer);
  }
  return next;
}

void HeldBackRecords::Asked(std::int32_t manufacturer, Clock::time_point now) {
  const auto found = mAsks.find(manufacturer);
  if (found == mAsks.end()) return;
  Ask& ask = found->second;
  // Asked for before its time (for a record that waits): the interval starts again from here.
  if (ask.next <= now) ask.interval = std::min(ask.interval * 2, mAskCap);
  ask.next = now + ask.interval;
}

int HeldBackRecords::CountTry(std::int32_t id, std::int32_t mark) {
  // operator[] makes a zeroed entry for a new id. Tries at mark 4 count 1, then 2; a try at mark 5
  // restarts the count at 1.
  Tries& tries = mTries[id];
  if (tries.mark != mark) tries = Tries{mark, 0};
  return ++tries.count;
}

bool HeldBackRecords::TriesUsedUp(std::int32_t id, std::int32_t mark) const {
  const auto tries = mTries.find(id);
  // Used up only at the same mark with the count at kTries (3) or more.
  return tries != mTries.end() && tries->second.mark == mark && tries->second.count >= kTries;
}

// Written at once rather than through Make, so it stands even if the transaction rolls back.
void HeldBackRecords::UseUpTries(std::int32_t id, std::int32_t mark) { mTries[id] = Tries{mark, kTries}; }

// Deferred like the pass-over it belongs to, so a rollback keeps the count.
void HeldBackRecords::ClearTries(std::int32_t id) { Make(Change{Change::kClearTries, id, {}, {}}); }

}  // namespace kel
