// The synchronisation of one cloud server's local database: kel::CloudSyncLogic, the download
// cycle, runs on a background thread of its own (kel::CloudSyncThread) and keeps the local copy in
// step with the server's manufacturers, fixture classes and fixtures.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/CloudDeployment.h"
#include "library/CloudReply.h"
#include "library/HeldBackRecords.h"
#include "library/LocalFixtureDB.h"
#include "library/LocalFixtureDBImpl.h"
#include "library/PageLogLines.h"

namespace kel {

// The interval of the synchronisation's cycle timer.
inline constexpr std::chrono::milliseconds kSyncTick{5000};

// How long the synchronisation waits for a manufacturer that fixtures name but the local copy
// lacks (36 cycles of 5 s): long enough for one added on the server just after the fixtures.
inline constexpr std::chrono::milliseconds kManufacturerWait{180000};

// The download cycle of one server, living on its synchronisation thread.
class CloudSyncLogic : public QObject {
  Q_OBJECT

 public:
  CloudSyncLogic(QNetworkAccessManager* manager, const QString& baseUrl, std::shared_ptr<LocalFixtureDB> db);
  ~CloudSyncLogic() override;

  int State() const { return mState; }
  // The pause between two fixture pages (200 ms unless changed).
  void SetPagePause(std::chrono::milliseconds pause) { mPagePause = pause; }
  // The longest one request may go without a byte moving (kCloudRequestTimeout unless changed).
  void SetRequestTimeout(std::chrono::milliseconds timeout) { mRequestTimeout = timeout; }
  // The largest body a reply may have (kCloudReplyBound unless changed).
  void SetReplyBound(qint64 bytes) { mReplyBound = bytes; }
  // Sets the paging mark and starts a cycle.
  void StartPagedSync();
  // How long a fixture naming a manufacturer that the local copy lacks is held back (its page
  // stops before it and the manufacturer is asked for by its id at each cycle, whether or not that
  // request succeeds) before it is logged and passed over (kManufacturerWait unless changed). A
  // record passed over is asked for again once the local copy holds its manufacturer (see
  // HeldBackRecords).
  void SetManufacturerWait(std::chrono::milliseconds wait) { mHeld.SetWait(wait); }
  // See HeldBackRecords::SetAskIntervals.
  void SetAskIntervals(std::chrono::milliseconds first,
                       std::chrono::milliseconds cap = HeldBackRecords::kAskAgainCap) {
    mHeld.SetAskIntervals(first, cap);
  }

  // The records of a reply as CloudReply reads them, under the names the cycle's tests use.
  using PageRecord = CloudReply::PageRecord;
  using PageEntry = CloudReply::PageEntry;
  using FixturePage = CloudReply::FixturePage;
  using IdNameRecord = CloudReply::IdNameRecord;
  static std::vector<PageRecord> ReadPage(const QByteArray& body) { return CloudReply::ReadPage(body).Records(); }
  static std::vector<IdNameRecord> ReadIdNamePage(const QByteArray& body) {
    return CloudReply::ReadIdNamePage(body);
  }

 signals:
  void InSync();
  void ConnectionWatch(bool connected);
  // A fixture page stored or removed at least one fixture of the local database.
  void LibraryChanged();

 public slots:
  void DoSync();
  void finished();

 private:
  // What became of one record of a page.
  enum class Outcome { kStored, kPassed, kRetry };
  void SendGet(int state, const QString& path, const FormFields& query = {});
  QByteArray CheckedBody();
  void RequestManufacturerVersion();
  void RequestManufacturers();
  // Asks for the first manufacturer above `after` that the local copy lacks and that records waiting
  // name, or records passed over whose interval is up (by its id, one a request), or, when there is
  // none left, goes on with the records passed over (RequestPassedOver).
  void RequestMissingManufacturers(std::int64_t after);
  // Stores the manufacturers of the reply that records wait for or were passed over for, also
  // below the local highest id.
  void StoreMissingManufacturers(const QByteArray& body);
  // Asks again for the first record above the id `after` that was passed over for its
  // manufacturer, once the local copy holds that manufacturer: the fixture page after the mark
  // just below its own, one record long. When there is none left, goes on to the fixture classes.
  void RequestPassedOver(std::int64_t after);
  // The records of the reply to the request for a record passed over. A failed request (a network
  // error, a reply refused) is a try of the record; the record is left for the run once its tries
  // are used up. The failure passes on and ends the cycle.
  FixturePage PassedOverReply(std::int32_t id);
  // Counts a failed try of the record passed over and asked for again; once its tries are used up
  // it is left for the run (logged).
  void PassedOverTryFailed(std::int32_t id);
  // Stores the record asked for again when the reply holds it as it was passed over; a record
  // changed or removed since comes with the pages. A commit that fails leaves it held back, and is
  // a try of it.
  void StorePassedOver(FixturePage page, std::int32_t id);
  // Begins the one transaction of a page's writes (LocalFixtureDBImpl::BeginBatch): true when it
  // began, false when it could not for another reason than a lock (the writes then go one by one
  // and find out). Nothing when another program holds the database past the busy timeout: nothing
  // is written, and the next tick asks again as long as the lock lasts (logged: `what` waits).
  // From a transaction begun to its end (EndWrites), what the records held back become follows the
  // transaction (HeldBackRecords::BeginChanges).
  std::optional<bool> BeginWrites(const std::string& what);
  // Ends the writes begun: commits the transaction, when `batch`, and then makes the changes of the
  // records held back, or drops them when it was rolled back. True when committed (or there was no
  // transaction: each write committed by itself).
  bool EndWrites(bool batch);
  // Finds out which manufacturers the fixtures of the page name that the local copy lacks, and
  // starts the wait of the records that name them.
  void CheckManufacturers(FixturePage& page);
  // What becomes of a record whose manufacturer the local copy lacks (the local database refuses
  // it, so it is never written): kRetry while its wait lasts (the page stops before it); kPassed
  // once the wait is over (logged; the record is passed over, its mark passed, and kept to be asked
  // for again), or at once when the record names no manufacturer that could be asked for (an id
  // that is not positive; logged, its mark passed).
  Outcome HeldForManufacturer(const PageEntry& record);
  // Whether the local copy holds the manufacturer, asked once per id and `memo`. A question the
  // database cannot answer counts as held: the write of a record naming it finds out.
  bool LocalCopyHolds(std::int32_t manufacturer, std::map<std::int32_t, bool>& memo);
  // Asks for the next page of ids above the local highest one when the server has more; false
  // when nothing was sent (also when the local highest id is not known: the cycle ends then).
  bool RequestIdPage(bool known, std::uint32_t local, std::int32_t serverVersion, int state, const QString& path);
  void RequestClassVersion();
  void RequestClasses();
  void RequestFixtureVersion();
  void RequestFixtures();
  // The "version" text of a version reply (after its checks).
  QString VersionReplyText(bool watch);
  void HandleVersionReply(std::int32_t& version, bool watch);
  void OnRequestTimeout();
  // The version the next fixture page is asked after: the local highest mark or the highest one
  // passed without a local row, whichever is higher. Throws XLocalDB.
  std::int64_t CurrentMark();
  // Stores the (ID, Name) rows; true when at least one was stored.
  bool ProcessIdNames(const QByteArray& body, bool manufacturers);
  // True when the version mark moved, so that the next page may be asked for at once.
  bool ProcessFixtures(const QByteArray& body);
  // Writes the record (under the database lock the page holds); `inBatch` says whether the page is
  // one transaction (BeginBatch succeeded). A fixture whose definition makes no class is passed
  // over, its line giving `refusal`, the reason Prepare gave (when it was kept).
  Outcome StoreFixtureRecord(const PageEntry& record, bool inBatch, const std::string& refusal);
  // A write of the record failed: asked for again at the next cycle while the database is busy
  // (never a try), or while it may pass (disk full, I/O error) and has tries left, else logged
  // (with `what`, "add", "update" or "remove") and passed over.
  Outcome RecordFailed(const PageEntry& record, const char* what, bool inBatch);
  // Moves the mark of records passed without a local row.
  void PassMark(std::int64_t mark) { mLastDeletedVersion = std::max(mLastDeletedVersion, mark); }

  QUrl mBaseUrl;
  QPointer<QNetworkReply> mReply;
  QNetworkAccessManager* mManager;
  // 0 to 5 waiting for the replies of the cycle, 6 idle, 7 waiting for a record passed over for
  // its manufacturer, asked for again.
  int mState = 6;
  std::shared_ptr<LocalFixtureDB> mDb;
  std::int32_t mManufacturerVersion = 0;
  std::int32_t mFixtureClassVersion = 0;
  bool mPaging = false;
  std::uint32_t mFixtureStartId = 0;
  // The highest "VersionMod" passed without a local row: deletions, malformed and refused records.
  std::int64_t mLastDeletedVersion = 0;
  std::chrono::milliseconds mPagePause{200};
  std::chrono::milliseconds mRequestTimeout{kCloudRequestTimeout};
  qint64 mReplyBound = kCloudReplyBound;
  // Gives up the request in flight once no byte has moved for mRequestTimeout.
  QTimer mRequestTimer;
  // The records waiting for their manufacturer or passed over, and the tries of failed ones.
  HeldBackRecords mHeld;
  // The lines about the records of the page being processed, bounded per page.
  PageLogLines mPageLines{CloudLog};
  // The id asked for by the manufacturer request in flight, when it asks for a missing one.
  std::optional<std::int32_t> mAskedManufacturer;
  // The fixture id asked for again by the fixture request in flight (state 7).
  std::int32_t mAskedRecord = 0;
  // The version the fixture page in flight was asked after.
  std::int64_t mRequestedVersion = 0;
};

class CloudSyncThread : public QThread {
  Q_OBJECT

 public:
  // `tick` is the interval of the cycle timer, `pagePause` the pause between two fixture pages.
  CloudSyncThread(const QString& baseUrl, std::shared_ptr<LocalFixtureDB> db, std::chrono::milliseconds tick,
                  std::chrono::milliseconds pagePause);
  // Before the thread starts: see CloudSyncLogic::SetManufacturerWait.
  void SetManufacturerWait(std::chrono::milliseconds wait) { mManufacturerWait = wait; }
  // Before the thread starts: the longest one request may go without a byte moving.
  void SetRequestTimeout(std::chrono::milliseconds timeout) { mRequestTimeout = timeout; }
  // Before the thread starts: the largest body a reply may have.
  void SetReplyBound(qint64 bytes) { mReplyBound = bytes; }

 signals:
  void InSync();
  void ConnectionWatch(bool connected);
  void LibraryChanged();

 protected:
  void run() override;

 private:
  std::shared_ptr<LocalFixtureDB> mDb;
  CloudSyncLogic* mLogic = nullptr;
  std::chrono::milliseconds mManufacturerWait{kManufacturerWait};
  QString mBaseUrl;
  std::chrono::milliseconds mTick;
  std::chrono::milliseconds mPagePause;
  std::chrono::milliseconds mRequestTimeout{kCloudRequestTimeout};
  qint64 mReplyBound = kCloudReplyBound;
};
}  // namespace kel
