// The fixture records that the cloud synchronisation holds back from the local copy for now:
// those waiting for a manufacturer the local copy lacks, those passed over once that wait was
// over (asked for again once the local copy holds their manufacturer, which is asked for by its id
// at a growing interval meanwhile), and the one ledger of tries of records whose write or whose
// request failed. It keeps the rules; the synchronisation (CloudSyncLogic) sends the requests and
// writes the records. The records passed over are kept in the local database as well (its table
// "passed_over"), so that a restart asks for them again.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kel {

class LocalFixtureDBImpl;

class HeldBackRecords {
 public:
  using Clock = std::chrono::steady_clock;

  // How often a record may fail before it is passed over (a record of a page) or left for the run
  // (a record asked for again). Only a failed request and a write failure count: a database that
  // another program holds (busy or locked) is never a try, and is waited for as long as it lasts.
  static constexpr int kTries = 3;

  // The longest interval at which the manufacturer of records passed over is asked for: a
  // manufacturer that never comes costs four requests an hour once the interval has grown to it.
  static constexpr std::chrono::milliseconds kAskAgainCap{15 * 60 * 1000};

  // `wait`: how long a record waits for its manufacturer; `firstAsk`: see SetAskIntervals. The
  // records passed over are kept in `store` (none: in memory alone), which outlives this object.
  HeldBackRecords(std::chrono::milliseconds wait, std::chrono::milliseconds firstAsk,
                  LocalFixtureDBImpl* store)
      : mWait(wait), mStore(store) {
    SetAskIntervals(firstAsk);
  }
  // Takes in the records passed over that the store keeps (from an earlier run), once: their
  // manufacturers are asked for from now on. False (traced) when they could not be read; the next
  // call tries again.
  bool Load(Clock::time_point now);
  void SetWait(std::chrono::milliseconds wait) { mWait = wait; }
  std::chrono::milliseconds Wait() const { return mWait; }
  // The manufacturer of records passed over is first asked for `first` after the pass-over (one
  // cycle), then at twice the interval before each time, at most `cap` (kAskAgainCap unless set).
  void SetAskIntervals(std::chrono::milliseconds first, std::chrono::milliseconds cap = kAskAgainCap);

  // Changes that ride on a transaction of the store (a page's, or that of a record asked for
  // again). From BeginChanges on, the rows of the store change at once, within that transaction;
  // what is held in memory (a record passed over, forgotten or left, the end of its count of tries)
  // changes only at CommitChanges, once the transaction has committed. DropChanges, after a
  // rollback, leaves memory as the rollback left the rows: a record passed over by a page that was
  // rolled back keeps the wait it had, and a record stored by one stays held back. A try counted
  // meanwhile (CountTry, UseUpTries) stands either way: the try was made.
  void BeginChanges();
  void CommitChanges();
  void DropChanges();

  // Waits for a manufacturer. A record waits from the first page that showed it naming a
  // manufacturer the local copy lacks; a later record naming the same manufacturer waits in full.
  //
  // Starts the record's wait for the manufacturer, unless it waits for that one already (a wait
  // for another manufacturer starts anew); true when the wait starts now.
  bool StartWait(std::int32_t id, std::int32_t manufacturer, Clock::time_point now);
  void EndWait(std::int32_t id);
  enum class WaitState { kNone, kLasts, kOver };
  // The one judgement of a wait: it lasts until Wait() has passed since it started.
  WaitState StateOfWait(std::int32_t id, Clock::time_point now) const;

  // Records passed over once their wait was over, by fixture id.
  struct PassedRecord {
    std::int32_t mark = 0;
    std::int32_t manufacturer = 0;
  };
  // Ends the record's wait and keeps it (in the store too), at the mark passed over, until the local
  // copy holds its manufacturer and it is asked for again. Its manufacturer is asked for from one
  // interval on, unless records passed over before name it already (their intervals go on).
  void PassOver(std::int32_t id, std::int32_t mark, std::int32_t manufacturer, Clock::time_point now);
  std::optional<PassedRecord> Passed(std::int32_t id) const;
  // The first record passed over whose id is above `after`.
  std::optional<std::pair<std::int32_t, PassedRecord>> NextPassed(std::int64_t after) const;
  // A record of the id at the mark reaches the local copy (written, removed or passed over): a
  // record passed over at another mark is superseded by it and no longer held back.
  void Supersede(std::int32_t id, std::int32_t mark);
  // The record reached the local copy, or the server no longer holds it at the mark it was passed
  // over at: it is held back no more (nor kept in the store).
  void Forget(std::int32_t id);
  // The record passed over used up its tries: it is no longer asked for during this run. The store
  // keeps it, so that the next start asks for it again.
  void Leave(std::int32_t id);

  // Whether a record waiting or passed over names the manufacturer.
  bool Wanted(std::int32_t manufacturer) const;
  // The lowest manufacturer above `after` to ask for by its id now: one that a record waits for
  // while its wait lasts (at every cycle), or one that records passed over name whose interval is
  // up.
  std::optional<std::int32_t> NextManufacturerToAsk(std::int64_t after, Clock::time_point now) const;
  // The manufacturer was asked for: when its interval was up, the next interval is twice as long
  // (at most the cap); the next request comes one interval after this one.
  void Asked(std::int32_t manufacturer, Clock::time_point now);

  // The ledger of tries, by fixture id and the mark tried; a record at a new mark starts anew.
  //
  // Counts a failed try; the tries so far.
  int CountTry(std::int32_t id, std::int32_t mark);
  bool TriesUsedUp(std::int32_t id, std::int32_t mark) const;
  // Counts the record at the mark as given up without a further try (its failure was logged; the
  // page it was on is asked for again).
  void UseUpTries(std::int32_t id, std::int32_t mark);
  // The record was passed over: its count ends.
  void ClearTries(std::int32_t id);

 private:
  struct WaitingRecord {
    std::int32_t manufacturer = 0;
    Clock::time_point since;
  };
  struct Tries {
    std::int32_t mark = 0;
    int count = 0;
  };
  // When the manufacturer of records passed over is asked for next, and the interval that led there.
  struct Ask {
    std::chrono::milliseconds interval;
    Clock::time_point next;
  };
  // A change of what is held in memory, waiting for its transaction to commit.
  struct Change {
    enum Kind { kPassOver, kLeave, kClearTries } kind;
    std::int32_t id;
    PassedRecord record;
    Clock::time_point at;
  };

  // Makes the change now, or once the transaction open commits.
  void Make(const Change& change);
  void Apply(const Change& change);
  // Whether the record is passed over in memory, or by a change waiting for its commit.
  bool PassedOrPassing(std::int32_t id) const;

  // Whether the store's records were taken in.
  bool mLoaded = false;
  std::chrono::milliseconds mWait;
  LocalFixtureDBImpl* mStore;
  std::map<std::int32_t, WaitingRecord> mWaiting;
  std::map<std::int32_t, PassedRecord> mPassed;
  std::map<std::int32_t, Tries> mTries;
  std::chrono::milliseconds mFirstAsk;
  std::chrono::milliseconds mAskCap;
  // By manufacturer, while records passed over name it.
  std::map<std::int32_t, Ask> mAsks;
  // Between BeginChanges and CommitChanges or DropChanges: the changes waiting, in order.
  bool mInTransaction = false;
  std::vector<Change> mPending;
};

}  // namespace kel
