// The synchronisation of one cloud server's local database: the download cycle and its thread.
#include "library/CloudSync.h"

#include <QTimer>
#include <algorithm>
#include <set>

namespace kel {

namespace {

// Fixture pages hold at most this many records.
constexpr int kFixturePageSize = 20;

// Logs, once the manufacturer or fixture class is stored, that its name held bytes that are not
// UTF-8 (read as U+FFFD); `what` is "Manufacturer" or "Fixture class".
void LogStoredNotUtf8(PageLogLines& lines, const CloudSyncLogic::IdNameRecord& record, const char* what) {
  if (!record.nameNotUtf8) return;
  lines.RecordLine(1, "names not UTF-8", [&] {
    return std::string(what) + " " + std::to_string(record.id) +
           " stored; its Name held bytes that are not UTF-8, read as U+FFFD";
  });
}

// Whether the record of a manufacturer or fixture-class page is malformed; if so it is logged and
// skipped, as a malformed fixture record is.
bool SkipMalformed(PageLogLines& lines, const CloudSyncLogic::IdNameRecord& record, const char* what) {
  if (record.fault.empty()) return false;
  lines.RecordLine(1, "malformed records", [&] {
    return std::string(what) + " record " + PageLogLines::ServerText(record.idText) + " is malformed (" +
           std::string(record.fault) + "); skipped";
  });
  return true;
}

// The label of a fixture record (its manufacturer and name as the page gives them) for a line, the
// server's texts in it cut as PageLogLines::ServerText cuts one.
std::string LabelText(const CloudSyncLogic::PageEntry& record) {
  return PageLogLines::ServerText(record.Label(), 2 * PageLogLines::kTextBytes);
}

// Why a fixture's definition makes no class (LocalFixtureDBImpl::Prepare's refusal), as its line
// quotes it.
std::string RefusalText(const std::string& refusal) {
  return PageLogLines::ServerText(refusal, 4 * PageLogLines::kTextBytes);
}

// The smaller of (server - local) as unsigned 32-bit arithmetic and 20.
std::uint32_t PageCount(std::uint32_t server, std::uint32_t local) { return std::min<std::uint32_t>(server - local, 20); }

}  // namespace

// Synchronisation cycle -------------------------------------------------------------------------

CloudSyncLogic::CloudSyncLogic(QNetworkAccessManager* manager, const QString& baseUrl,
                               std::shared_ptr<LocalFixtureDB> db)
    : mBaseUrl(baseUrl),
      mManager(manager),
      mDb(std::move(db)),
      mHeld(kManufacturerWait, kSyncTick, mDb ? &mDb->Impl() : nullptr) {
  mRequestTimer.setSingleShot(true);
  connect(&mRequestTimer, &QTimer::timeout, this, &CloudSyncLogic::OnRequestTimeout);
}

CloudSyncLogic::~CloudSyncLogic() = default;

void CloudSyncLogic::StartPagedSync() {
  mPaging = true;
  RequestManufacturerVersion();
}

void CloudSyncLogic::DoSync() {
  try {
    CloudLog(3, "Start");
    // A state without a request in flight cannot end by itself: a new cycle starts.
    if (mState != 6 && !mReply) mState = 6;
    if (mState == 6 && !mPaging) RequestManufacturerVersion();
  } catch (...) {
    CloudLog(1, "Cloud sync: the cycle could not start");
    mState = 6;
  }
}

void CloudSyncLogic::SendGet(int state, const QString& path, const FormFields& query) {
  if (mReply) mReply->deleteLater();
  mReply = nullptr;
  mState = state;
  const QUrl url = EndpointUrl(mBaseUrl, path, query);
  CloudLog(3, "GET " + LoggableUrl(url));
  QNetworkReply* reply = mManager->get(CloudRequest(url));
  mReply = reply;
  connect(reply, &QNetworkReply::finished, this, &CloudSyncLogic::finished, Qt::QueuedConnection);
  // The bound is on silence, so a large page over a slow link completes.
  mRequestTimer.setInterval(static_cast<int>(mRequestTimeout.count()));
  RestartOnEveryByte(reply, mRequestTimer);
  // A reply that keeps coming without an end is bounded by its size; it ends the cycle as a
  // network error, as a silent one does.
  AbortPastBound(reply, mReplyBound,
                 [](const std::string& reason) { CloudLog(1, "Cloud sync: the reply was given up: " + reason); });
}

void CloudSyncLogic::OnRequestTimeout() {
  if (!mReply || mReply->isFinished()) return;
  CloudLog(1, "Cloud sync: nothing received for " + std::to_string(mRequestTimeout.count()) +
             " ms; the request is given up");
  // The reply ends with a network error; its finished signal ends the cycle as such.
  mReply->abort();
}

QByteArray CloudSyncLogic::CheckedBody() {
  if (!mReply || mReply->error() != QNetworkReply::NoError) throw XCloudNetwork();
  const QByteArray body = mReply->readAll();
  CloudReply::CheckErrorWord(body);
  return body;
}

void CloudSyncLogic::finished() {
  if (sender() != nullptr && sender() != mReply) return;  // a reply already given up
  mRequestTimer.stop();
  try {
    switch (mState) {
      case 0:
        CloudLog(3, "HandleManufactureVersionReply");
        HandleVersionReply(mManufacturerVersion, true);
        RequestManufacturers();
        break;
      case 1:
        CloudLog(3, "HandleManufacturesReply");
        if (mAskedManufacturer) {
          const std::int32_t asked = *mAskedManufacturer;
          StoreMissingManufacturers(CheckedBody());
          RequestMissingManufacturers(asked);
          break;
        }
        // All manufacturer pages come before the fixtures that refer to them.
        if (ProcessIdNames(CheckedBody(), true)) {
          RequestManufacturers();
        } else {
          RequestMissingManufacturers(0);
        }
        break;
      case 2:
        CloudLog(3, "HandleFixtureClassesVersionReply");
        HandleVersionReply(mFixtureClassVersion, false);
        RequestClasses();
        break;
      case 3:
        CloudLog(3, "HandleFixtureClassesReply");
        if (ProcessIdNames(CheckedBody(), false)) {
          RequestClasses();
        } else {
          RequestFixtureVersion();
        }
        break;
      case 4:
        CloudLog(3, "HandleFixtureVersionReply");
        // Checked as any version reply; what the number means is the server's own business, so
        // the paging goes by the marks of the records alone.
        VersionReplyText(false);
        RequestFixtures();
        break;
      case 5:
        CloudLog(3, "HandleGetFixturesReply");
        if (ProcessFixtures(CheckedBody()) && mPaging && mState == 6) RequestFixtures();
        break;
      case 7: {
        CloudLog(3, "HandlePassedOverFixtureReply");
        const std::int32_t asked = mAskedRecord;
        StorePassedOver(PassedOverReply(asked), asked);
        RequestPassedOver(asked);
        break;
      }
      default:
        break;
    }
  } catch (const XCloudNetwork&) {
    CloudLog(1, "Cloud sync: the server cannot be reached");
    mState = 6;
    emit ConnectionWatch(false);
  } catch (const XCloudDB&) {
    CloudLog(1, "Cloud sync: the server's reply was refused");
    mState = 6;
  } catch (const XLocalDB& error) {
    CloudLog(1, std::string("Cloud sync: local database error: ") + error.what());
    mState = 6;
  } catch (const std::exception& error) {
    CloudLog(1, std::string("Cloud sync: ") + error.what());
    mState = 6;
  } catch (...) {
    CloudLog(1, "Cloud sync: unexpected failure");
    mState = 6;
  }
}

QString CloudSyncLogic::VersionReplyText(bool watch) {
  if (!mReply || mReply->error() != QNetworkReply::NoError) throw XCloudNetwork();
  if (watch) emit ConnectionWatch(true);
  return CloudReply::ReadVersionReply(mReply->readAll());
}

void CloudSyncLogic::HandleVersionReply(std::int32_t& version, bool watch) {
  version = AtoiText(VersionReplyText(watch));
}

void CloudSyncLogic::RequestManufacturerVersion() {
  mAskedManufacturer.reset();
  // The records passed over in an earlier run, before the first cycle asks for anything.
  mHeld.Load(HeldBackRecords::Clock::now());
  SendGet(0, QStringLiteral("index.php/manufacturer/version"));
}

void CloudSyncLogic::RequestManufacturers() {
  std::uint32_t local = 0;
  const bool known = mDb->MaxManufacturerId(local);
  if (RequestIdPage(known, local, mManufacturerVersion, 1, QStringLiteral("index.php/manufacturer/get"))) return;
  if (!known) return;
  CloudLog(3, "Manufacturers are upto date");
  RequestMissingManufacturers(0);
}

bool CloudSyncLogic::LocalCopyHolds(std::int32_t manufacturer, std::map<std::int32_t, bool>& memo) {
  auto found = memo.find(manufacturer);
  if (found == memo.end()) {
    bool exists = false;
    found = memo.emplace(manufacturer, !mDb->HasManufacturerId(manufacturer, exists) || exists).first;
  }
  return found->second;
}

void CloudSyncLogic::RequestMissingManufacturers(std::int64_t after) {
  // A manufacturer whose request keeps failing holds its records for their wait alone, after which
  // the cycle goes on to the page, which passes them over; it is then asked for at its interval.
  const auto now = HeldBackRecords::Clock::now();
  std::map<std::int32_t, bool> held;
  for (auto next = mHeld.NextManufacturerToAsk(after, now); next;
       next = mHeld.NextManufacturerToAsk(*next, now)) {
    // Reached the local copy meanwhile (a manufacturer page brought it): its records follow.
    if (LocalCopyHolds(*next, held)) continue;
    mHeld.Asked(*next, now);
    mAskedManufacturer = *next;
    SendGet(1, QStringLiteral("index.php/manufacturer/get"),
            {{QStringLiteral("startid"), QString::number(*next)},
             {QStringLiteral("count"), QStringLiteral("1")}});
    return;
  }
  mAskedManufacturer.reset();
  RequestPassedOver(0);
}

void CloudSyncLogic::StoreMissingManufacturers(const QByteArray& body) {
  const CloudReply::IdNamePage page(body);
  const PageLogLines::Page lines(mPageLines, "the page of the manufacturer asked for");
  for (qsizetype i = 0; i < page.size(); ++i) {
    const IdNameRecord record = page.Read(i);
    if (SkipMalformed(mPageLines, record, "Manufacturer")) continue;
    if (!mHeld.Wanted(record.id) || !mDb->AddMissingManufacturer(record.id, record.name)) continue;
    // One line for the record, saying also what its name held.
    mPageLines.RecordLine(record.nameNotUtf8 ? 1 : 3, "manufacturers stored", [&] {
      return "Manufacturer " + std::to_string(record.id) + " stored; " +
             (record.nameNotUtf8 ? "its Name held bytes that are not UTF-8, read as U+FFFD; " : "") +
             "the fixtures naming it follow";
    });
  }
}

void CloudSyncLogic::RequestPassedOver(std::int64_t after) {
  std::map<std::int32_t, bool> held;
  for (auto passed = mHeld.NextPassed(after); passed; passed = mHeld.NextPassed(passed->first)) {
    const auto [id, record] = *passed;
    if (!LocalCopyHolds(record.manufacturer, held)) continue;
    mAskedRecord = id;
    CloudLog(3, "Fixture " + std::to_string(id) + " was passed over for the manufacturer " +
                    std::to_string(record.manufacturer) +
                    ", which the local copy now holds; it is asked for again");
    SendGet(7, QStringLiteral("index.php/fixture/get"),
            {{QStringLiteral("startid"), QString::number(mFixtureStartId)},
             {QStringLiteral("count"), QStringLiteral("1")},
             {QStringLiteral("version"), QString::number(static_cast<std::int64_t>(record.mark) - 1)},
             {QStringLiteral("includeDfn"), QStringLiteral("1")}});
    return;
  }
  RequestClassVersion();
}

void CloudSyncLogic::PassedOverTryFailed(std::int32_t id) {
  const std::optional<HeldBackRecords::PassedRecord> passed = mHeld.Passed(id);
  if (!passed || mHeld.CountTry(id, passed->mark) < HeldBackRecords::kTries) return;
  CloudLog(1, "Cloud sync: fixture " + std::to_string(id) + " could not be asked for again in " +
                  std::to_string(HeldBackRecords::kTries) + " tries; it is left until the next start");
  mHeld.Leave(id);
}

CloudSyncLogic::FixturePage CloudSyncLogic::PassedOverReply(std::int32_t id) {
  // A request that failed is a try of the record; the failure ends the cycle, and the next one
  // asks again while tries are left.
  try {
    return CloudReply::ReadPage(CheckedBody());
  } catch (const XCloudNetwork&) {
    PassedOverTryFailed(id);
    throw;
  } catch (const XCloudDB&) {
    PassedOverTryFailed(id);
    throw;
  }
}

void CloudSyncLogic::StorePassedOver(FixturePage page, std::int32_t id) {
  const std::optional<HeldBackRecords::PassedRecord> wanted = mHeld.Passed(id);
  if (!wanted) return;
  const PageLogLines::Page lines(mPageLines,
                                 "the page of fixture " + std::to_string(id) + " asked for again");
  const auto same = std::find_if(page.Entries().begin(), page.Entries().end(), [&](const PageEntry& record) {
    return record.kind == PageRecord::kFixture && record.id == id && record.mark == wanted->mark;
  });
  // Why its definition makes no class, for its one line.
  std::string refusal;
  if (same != page.Entries().end()) {
    *same->fixture = LocalFixtureDBImpl::Prepare(std::move(same->fixture->record),
                                                 std::move(same->fixture->utf8), &refusal);
    // Its manufacturer was found in the local copy before the record was asked for.
    same->manufacturerKnown = true;
  }
  // Written as a page is, in a transaction of its own, so that a database another program holds
  // is waited for without holding up the library's reads, and is never a try.
  const std::optional<bool> batch = BeginWrites("fixture " + std::to_string(id) + ", asked for again,");
  if (!batch) return;
  Outcome outcome = Outcome::kPassed;
  try {
    if (same == page.Entries().end()) {
      // The server changed or removed the record since: its newer record comes (or came) with the
      // pages.
      CloudLog(3, "Fixture " + std::to_string(id) +
                      " changed on the server since it was passed over; the pages bring it");
      mHeld.Forget(id);
    } else {
      // A write that may pass is tried again at the next cycle; a stored record is forgotten.
      outcome = StoreFixtureRecord(*same, *batch, RefusalText(refusal));
      if (outcome == Outcome::kPassed) mHeld.Leave(id);
    }
  } catch (...) {
    EndWrites(*batch);
    throw;
  }
  if (!EndWrites(*batch)) {
    // Rolled back: the record is held back as it was, and asked for again at the next cycle. A
    // commit that failed is a try of it (unless the database was busy, or its write counted one).
    const bool busy = LocalFixtureDBImpl::TakeFailure() == LocalFixtureDBImpl::WriteFailure::kBusy;
    if (outcome != Outcome::kRetry) {
      if (!busy) PassedOverTryFailed(id);
    } else if (mHeld.TriesUsedUp(id, wanted->mark)) {
      // Its last try failed, and SQLite rolled the transaction back with it: left at once.
      mHeld.Leave(id);
    }
    return;
  }
  if (same == page.Entries().end() || outcome != Outcome::kStored) return;
  mPageLines.RecordLine(3, "records stored",
                        [&] { return LabelText(*same) + "\" stored now that its manufacturer is known"; });
  emit LibraryChanged();
}

std::optional<bool> CloudSyncLogic::BeginWrites(const std::string& what) {
  if (mDb->Impl().BeginBatch()) {
    mHeld.BeginChanges();
    return true;
  }
  if (LocalFixtureDBImpl::TakeFailure() != LocalFixtureDBImpl::WriteFailure::kBusy) return false;
  CloudLog(1, "Cloud sync: the local database is busy (another program holds it); " + what +
                  " waits for the next tick");
  return std::nullopt;
}

bool CloudSyncLogic::EndWrites(bool batch) {
  if (!batch) return true;
  if (mDb->Impl().EndBatch()) {
    mHeld.CommitChanges();
    return true;
  }
  mHeld.DropChanges();
  return false;
}

bool CloudSyncLogic::RequestIdPage(bool known, std::uint32_t local, std::int32_t serverVersion, int state,
                                   const QString& path) {
  if (!known) {
    mState = 6;
    return false;
  }
  const std::uint32_t count = PageCount(static_cast<std::uint32_t>(serverVersion), local);
  if (count == 0) return false;
  SendGet(state, path,
          {{QStringLiteral("startid"), QString::number(local + 1)}, {QStringLiteral("count"), QString::number(count)}});
  return true;
}

void CloudSyncLogic::RequestClassVersion() { SendGet(2, QStringLiteral("index.php/fixtureclass/version")); }

void CloudSyncLogic::RequestClasses() {
  std::uint32_t local = 0;
  const bool known = mDb->MaxFixtureClassId(local);
  if (RequestIdPage(known, local, mFixtureClassVersion, 3, QStringLiteral("index.php/fixtureclass/get"))) return;
  if (!known) return;
  CloudLog(3, "Fixture classes are upto date");
  RequestFixtureVersion();
}

void CloudSyncLogic::RequestFixtureVersion() { SendGet(4, QStringLiteral("index.php/fixture/version")); }

void CloudSyncLogic::CheckManufacturers(FixturePage& page) {
  const auto now = HeldBackRecords::Clock::now();
  std::map<std::int32_t, bool> held;
  std::set<std::int32_t> logged;
  for (PageEntry& record : page.Entries()) {
    if (record.kind == PageRecord::kMalformed) continue;
    const std::int32_t id = record.manufacturerId;
    if (record.kind == PageRecord::kFixture) record.manufacturerKnown = LocalCopyHolds(id, held);
    if (record.kind != PageRecord::kFixture || record.manufacturerKnown || id <= 0) {
      mHeld.EndWait(record.id);
      continue;
    }
    if (mHeld.StartWait(record.id, id, now) && logged.insert(id).second) {
      // About the manufacturer, not one record: it takes no record's place among the page's lines.
      mPageLines.PageLine(1, "manufacturers the local copy lacks", [id] {
        return "Cloud sync: fixtures name the manufacturer " + std::to_string(id) +
               ", which the local copy lacks; they wait for it while it is asked for by its id";
      });
    }
  }
}

CloudSyncLogic::Outcome CloudSyncLogic::HeldForManufacturer(const PageEntry& record) {
  switch (mHeld.StateOfWait(record.id, HeldBackRecords::Clock::now())) {
    case HeldBackRecords::WaitState::kNone:
      // It waits for nothing: its manufacturer id cannot be asked for (it is not positive), and
      // the local database refuses the record without it; it is passed as any record that cannot
      // be stored, without a write that would fail.
      mPageLines.RecordLine(1, "records naming no manufacturer", [&] {
        return LabelText(record) + "\" is not written: the local copy holds no manufacturer " +
               std::to_string(record.manufacturerId) + ", nor can one be asked for by that id";
      });
      mHeld.ClearTries(record.id);
      PassMark(record.mark);
      return Outcome::kPassed;
    case HeldBackRecords::WaitState::kLasts:
      mPageLines.RecordLine(3, "records waiting for their manufacturer", [&] {
        return LabelText(record) + "\" waits for the manufacturer " + std::to_string(record.manufacturerId) +
               "; the page stops before it";
      });
      return Outcome::kRetry;
    case HeldBackRecords::WaitState::kOver:
      break;
  }
  mPageLines.RecordLine(1, "records passed over", [&] {
    return "Cloud sync: the server did not send the manufacturer " + std::to_string(record.manufacturerId) +
           " within " + std::to_string(mHeld.Wait().count()) + " ms; " + LabelText(record) +
           "\" is passed over until the local copy holds it";
  });
  mHeld.PassOver(record.id, record.mark, record.manufacturerId, HeldBackRecords::Clock::now());
  // Not written: the local database refuses a fixture whose manufacturer it lacks. The mark passes
  // it as it passes any record that cannot be stored; the record is asked for again once the local
  // copy holds its manufacturer.
  mHeld.ClearTries(record.id);
  PassMark(record.mark);
  return Outcome::kPassed;
}

std::int64_t CloudSyncLogic::CurrentMark() {
  std::int64_t local = 0;
  mDb->MaxModVersion(local);
  return std::max(local, mLastDeletedVersion);
}

void CloudSyncLogic::RequestFixtures() {
  std::int64_t version = 0;
  try {
    version = CurrentMark();
  } catch (const XLocalDB&) {
    mState = 6;
    return;
  }
  mRequestedVersion = version;
  const FormFields query = {{QStringLiteral("startid"), QString::number(mFixtureStartId)},
                            {QStringLiteral("count"), QString::number(kFixturePageSize)},
                            {QStringLiteral("version"), QString::number(version)},
                            {QStringLiteral("includeDfn"), QStringLiteral("1")}};
  SendGet(5, QStringLiteral("index.php/fixture/get"), query);
}

bool CloudSyncLogic::ProcessIdNames(const QByteArray& body, bool manufacturers) {
  CloudLog(3, manufacturers ? "ProcessManufacturers" : "ProcessFixtureClasses");
  const CloudReply::IdNamePage page(body);
  CloudLog(3, (manufacturers ? "ProcessManufacturers: recieved " : "ProcessFixtures: recieved ") +
             std::to_string(page.size()) + (manufacturers ? " manufacturers" : " fixture classes"));
  std::uint32_t local = 0;
  if (!(manufacturers ? mDb->MaxManufacturerId(local) : mDb->MaxFixtureClassId(local))) return false;
  const char* const what = manufacturers ? "Manufacturer" : "Fixture class";
  const PageLogLines::Page lines(mPageLines,
                                 manufacturers ? "the manufacturer page" : "the fixture class page");
  bool stored = false;
  for (qsizetype i = 0; i < page.size(); ++i) {
    const IdNameRecord record = page.Read(i);
    if (SkipMalformed(mPageLines, record, what)) continue;
    if (static_cast<std::uint32_t>(record.id) < local) {
      mPageLines.RecordLine(3, "unexpected records", [] {
        return std::string("Warning unxpected record in result returned from server");
      });
      continue;
    }
    if (!(manufacturers ? mDb->AddManufacturer(record.id, record.name)
                        : mDb->AddFixtureClass(record.id, record.name))) {
      continue;
    }
    stored = true;
    LogStoredNotUtf8(mPageLines, record, what);
  }
  return stored;
}

bool CloudSyncLogic::ProcessFixtures(const QByteArray& body) {
  CloudLog(3, "ProcessFixtures");
  FixturePage page = CloudReply::ReadPage(body);
  CloudLog(3, "ProcessFixtures: recieved " + std::to_string(page.Elements()) + " fixtures");
  mState = 6;
  if (page.empty()) {
    CloudLog(3, "Fixtures are upto date");
    mPaging = false;
    emit InSync();
    return false;
  }
  PageLogLines::Page lines(mPageLines, "the fixture page");
  // The costly part, building the classes, comes first and takes no lock: a read of the GUI
  // thread waits at most for the writes of one page. Why a definition makes no class is its
  // record's line when the record's turn comes; the refused records reached are named in order, so
  // the reasons of the first ones are all a page can write.
  std::map<const PageEntry*, std::string> refusals;
  for (PageEntry& record : page.Entries()) {
    if (record.kind != PageRecord::kFixture) continue;
    std::string refusal;
    *record.fixture = LocalFixtureDBImpl::Prepare(std::move(record.fixture->record),
                                                  std::move(record.fixture->utf8), &refusal);
    if (!refusal.empty() && refusals.size() < PageLogLines::kRecordLines) {
      refusals.emplace(&record, RefusalText(refusal));
    }
  }
  CheckManufacturers(page);
  // One transaction per page; a page whose commit fails is asked for again (the marks go back, and
  // the records held back stay as they were).
  static const std::string kNoRefusal;
  const std::int64_t markBefore = mLastDeletedVersion;
  const std::optional<bool> began = BeginWrites("the page");
  if (!began) return false;
  const bool batch = *began;
  bool complete = true;
  bool changed = false;
  try {
    for (const PageEntry& record : page.Entries()) {
      // A record whose write may succeed later stops the page: the mark stays below it, so the
      // next tick asks for it again. Every other failure is logged and passed over.
      const auto refused = refusals.find(&record);
      const Outcome outcome =
          StoreFixtureRecord(record, batch, refused == refusals.end() ? kNoRefusal : refused->second);
      if (outcome == Outcome::kRetry) {
        complete = false;
        break;
      }
      if (outcome == Outcome::kStored) changed = true;
    }
  } catch (...) {
    if (!EndWrites(batch)) mLastDeletedVersion = markBefore;
    throw;
  }
  if (!EndWrites(batch)) {
    mLastDeletedVersion = markBefore;
    return false;
  }
  if (changed) emit LibraryChanged();
  if (!complete) return false;
  // A record whose mark cannot be read is passed over by the marks of the good records after it.
  // The next page comes at once only when the mark moved; else (a page of records whose marks
  // cannot be read) the next tick asks again, so a fault costs one cycle per tick.
  if (CurrentMark() <= mRequestedVersion) {
    CloudLog(1, "Cloud sync: the version mark did not move past " + std::to_string(mRequestedVersion) +
               "; the next tick asks again");
    // A short page held every record after the mark: all that can be stored is stored.
    if (page.Elements() < static_cast<std::size_t>(kFixturePageSize)) {
      mPaging = false;
      emit InSync();
    }
    return false;
  }
  // The page's count line closes its lines, before the pause and the next cycle's lines.
  lines.End();
  if (mPagePause.count() > 0) QThread::msleep(static_cast<unsigned long>(mPagePause.count()));
  DoSync();
  return true;
}

CloudSyncLogic::Outcome CloudSyncLogic::StoreFixtureRecord(const PageEntry& record, bool inBatch,
                                                           const std::string& refusal) {
  if (record.kind == PageRecord::kMalformed) {
    // Logged and passed over, so that one bad record cannot stall the synchronisation. An entry
    // stands for `record.count` malformed records in a row, their highest mark its own; the first
    // one's line is written (within the page's bound), the others are counted.
    if (record.hasMark) PassMark(record.mark);
    mPageLines.RecordLine(1, "malformed records", [&] {
      return "Fixture record " + PageLogLines::ServerText(record.text) + " is malformed (" + record.fault +
             "); skipped";
    });
    mPageLines.Count(1, "malformed records", record.count - 1);
    return Outcome::kPassed;
  }
  // What the pages bring now replaces a record passed over at an older mark.
  mHeld.Supersede(record.id, record.mark);
  if (mHeld.TriesUsedUp(record.id, record.mark)) {
    // Given up (and logged) on an earlier try whose page was then rolled back.
    mHeld.ClearTries(record.id);
    PassMark(record.mark);
    return Outcome::kPassed;
  }
  LocalFixtureDBImpl::TakeFailure();
  LocalFixtureDBImpl& impl = mDb->Impl();
  if (record.kind == PageRecord::kDeletion) {
    if (!mDb->DeleteFixture(record.id)) return RecordFailed(record, "remove", inBatch);
    mHeld.Forget(record.id);
    PassMark(record.mark);
    return Outcome::kStored;
  }
  // The local database refuses a fixture whose manufacturer it lacks: such a record waits for it
  // (asked for at the next cycle; the page goes on from here then) or is passed over, unwritten.
  if (!record.manufacturerKnown) return HeldForManufacturer(record);
  if (!record.fixture->fixtureClass) {
    // The stored data does not make a fixture class: retrying cannot help, nor is it written. Its
    // refusal is its one line.
    mPageLines.RecordLine(1, "definitions refused", [&] {
      return "Fixture " + std::to_string(record.id) + " was refused: " +
             (refusal.empty() ? std::string("its stored data makes no fixture class") : refusal);
    });
    PassMark(record.mark);
    return Outcome::kPassed;
  }
  bool exists = false;
  const char* what = "add";
  try {
    // A failed existence query is logged as a failed add.
    if (!mDb->HasFixtureId(record.id, exists)) return RecordFailed(record, what, inBatch);
    what = exists ? "update" : "add";
    if (exists ? impl.UpdatePrepared(*record.fixture) : impl.InsertPrepared(*record.fixture)) {
      // In the local copy now: no longer held back.
      mHeld.Forget(record.id);
      if (record.nameNotUtf8) {
        mPageLines.RecordLine(1, "names not UTF-8", [&] {
          return LabelText(record) + "\" stored; its Name held bytes that are not UTF-8, read as U+FFFD";
        });
      }
      return Outcome::kStored;
    }
  } catch (...) {
  }
  return RecordFailed(record, what, inBatch);
}

CloudSyncLogic::Outcome CloudSyncLogic::RecordFailed(const PageEntry& record, const char* what,
                                                     bool inBatch) {
  LocalFixtureDBImpl& impl = mDb->Impl();
  const LocalFixtureDBImpl::WriteFailure failure = LocalFixtureDBImpl::TakeFailure();
  if (failure == LocalFixtureDBImpl::WriteFailure::kBusy) {
    // A database that another program holds is never a try, nor a reason to pass a record over: it
    // is tried again at every tick while the lock lasts.
    mPageLines.RecordLine(1, "records waiting for the database", [&] {
      return LabelText(record) +
             "\" waits: the local database is busy (another program holds it); "
             "asked for again at the next tick";
    });
    return Outcome::kRetry;
  }
  if (failure == LocalFixtureDBImpl::WriteFailure::kMayPass) {
    const int tries = mHeld.CountTry(record.id, record.mark);
    if (tries < HeldBackRecords::kTries) {
      mPageLines.RecordLine(1, "writes to try again", [&] {
        return LabelText(record) + "\" could not be written now (try " + std::to_string(tries) + " of " +
               std::to_string(HeldBackRecords::kTries) + "); asked for again at the next tick";
      });
      return Outcome::kRetry;
    }
  }
  mPageLines.RecordLine(1, "failed writes", [&] {
    return LabelText(record) + (record.kind == PageRecord::kDeletion ? " " : "\" ") + what + " failed";
  });
  // SQLite may have rolled the page back with the failure: then the page is asked for again and
  // this record passed over without a new try.
  if (inBatch && !impl.BatchOpen()) {
    mHeld.UseUpTries(record.id, record.mark);
    return Outcome::kRetry;
  }
  mHeld.ClearTries(record.id);
  PassMark(record.mark);
  return Outcome::kPassed;
}

// Synchronisation thread ------------------------------------------------------------------------

CloudSyncThread::CloudSyncThread(const QString& baseUrl, std::shared_ptr<LocalFixtureDB> db,
                                 std::chrono::milliseconds tick, std::chrono::milliseconds pagePause)
    : mDb(std::move(db)), mBaseUrl(baseUrl), mTick(tick), mPagePause(pagePause) {}

void CloudSyncThread::run() {
  auto manager = std::make_unique<QNetworkAccessManager>();
  auto logic = std::make_unique<CloudSyncLogic>(manager.get(), mBaseUrl, mDb);
  logic->SetManufacturerWait(mManufacturerWait);
  // The manufacturer of records passed over is first asked for one cycle after the pass-over.
  logic->SetAskIntervals(mTick);
  logic->SetPagePause(mPagePause);
  logic->SetRequestTimeout(mRequestTimeout);
  logic->SetReplyBound(mReplyBound);
  mLogic = logic.get();
  auto timer = std::make_unique<QTimer>();
  try {
    connect(timer.get(), &QTimer::timeout, mLogic, &CloudSyncLogic::DoSync, Qt::QueuedConnection);
    connect(mLogic, &CloudSyncLogic::InSync, this, &CloudSyncThread::InSync, Qt::QueuedConnection);
    connect(mLogic, &CloudSyncLogic::ConnectionWatch, this, &CloudSyncThread::ConnectionWatch, Qt::QueuedConnection);
    connect(mLogic, &CloudSyncLogic::LibraryChanged, this, &CloudSyncThread::LibraryChanged, Qt::QueuedConnection);
    timer->start(static_cast<int>(mTick.count()));
    mLogic->DoSync();
    exec();
  } catch (...) {
    CloudLog(1, "Cloud sync: the synchronisation thread stopped on an unexpected failure");
  }
  timer.reset();
  mLogic = nullptr;
  logic.reset();
  manager.reset();
}

}  // namespace kel
