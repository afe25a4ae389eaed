// The cloud fixture database client: kel::CloudDB (one per server) keeps the server's local
// database in step on a background thread (kel::CloudSyncThread running kel::CloudSyncLogic) and
// uploads, updates and removes fixtures on the GUI thread, reporting each step to a
// kel::MessageLog. Every call is HTTPS through Qt Network with certificate checks on; the
// certificate authorities of the deployment configuration's [cloud] extra_ca_file are trusted
// besides the system's.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/util/COMArray.h"
#include "fixture/FixtureClass.h"
#include "formats/FixtureReader.h"
#include "library/LocalFixtureDB.h"
#include "library/MessageLog.h"

namespace jsonxx {
class Object;
}

namespace kel {

// The reply of a download request is missing or finished with a network error.
struct XCloudNetwork {};
// A protocol failure: "ERROR" in a reply, a reply that is not the JSON expected, a missing key,
// "success" false where it is required, and on the upload side a network error.
struct XCloudDB {};

// The [cloud] section of the deployment configuration.
struct CloudDeployment {
  static constexpr const char* kSection = "cloud";
  // A PEM file of certificate authorities trusted besides the system's, or empty.
  QString extraCaFile;
  // Write the body of every fixture add or update to "AddFixtureURL.txt" in the log folder.
  bool writeAddFixtureUrl = false;
  // The database user and password of the server with the index 0 to 2 ("db_user<i>",
  // "db_password<i>"); empty when not configured.
  std::pair<QString, QString> Credentials(int serverIndex) const;
  static CloudDeployment FromConfig();

  QString users[3];
  QString passwords[3];
};

// The TLS settings of every cloud request: peer verification on, the system's authorities plus
// the configured extra file's (a file that cannot be read is logged and adds nothing).
QSslConfiguration CloudSslConfiguration();
// A request for the URL with the TLS settings above and the form content type.
QNetworkRequest CloudRequest(const QUrl& url);
// The URL text without its user information, for logs.
std::string LoggableUrl(const QUrl& url);
// "a=b&c=d" with every name and value fully percent-encoded (a blank as %20, "+" as %2B).
using FormFields = std::vector<std::pair<QString, QString>>;
QByteArray EncodeForm(const FormFields& fields);
// The URL of the endpoint path under the base URL, with the fields as its query (EncodeForm).
QUrl EndpointUrl(const QUrl& base, const QString& path, const FormFields& query = {});
// A version mark ("VersionMod"): decimal digits only, at most 2^31 - 1 (the range of the marks the
// local database and the fixture class keep). Nothing for any other text, which is malformed and
// never clamped into range.
std::optional<std::int32_t> ParseVersionMark(const std::string& text);

// The longest a cloud request may go without a byte moving (sent or received) before it is given
// up as a network error: a path that went silent must not hold the synchronisation or an upload
// for ever, while a large answer over a slow link, which keeps moving, is never cut.
inline constexpr std::chrono::milliseconds kCloudRequestTimeout{30000};
// Starts the timer, a single-shot bound whose interval is set, and starts it again whenever a byte
// of the reply moves (sent or received): it then times out only once the transfer went silent.
void RestartOnEveryByte(QNetworkReply* reply, QTimer& timer);
// A duration for a message: in whole seconds where it is some, else in milliseconds.
std::string DurationText(std::chrono::milliseconds time);
// A size for a message: in whole GiB or MiB where it is one, else in bytes.
QString BytesText(qint64 bytes);

// The largest body a reply of the cloud REST interface may have (a fixture page is the largest
// kind). Measured on the real fixtures kept with the tests: a page of the 20 largest is 11.1 MB,
// and a page of 20 copies of the very largest (2.1 MB of definition) 46 MB. The bound is some 11
// times the first and near 3 times the second, while a server that never ends its answer cannot
// make the client hold more than this.
inline constexpr qint64 kCloudReplyBound = 128LL * 1024 * 1024;
// Gives the reply up once more than `bound` bytes of its body are announced or have arrived,
// checked while they arrive (nothing reads the body before the reply has finished, so what
// arrived is what is held): `report` gets the reason, then the reply is aborted and finishes as a
// network error.
void AbortPastBound(QNetworkReply* reply, qint64 bound,
                    const std::function<void(const std::string&)>& report);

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
  // How often a record whose write failed in a way that may pass (disk full, I/O error) is tried,
  // one try per cycle, before it is logged and passed over. A database that another program holds
  // (busy or locked) is waited for at every tick as long as it lasts, without counting.
  static constexpr int kRecordAttempts = 3;
  // Sets the paging mark and starts a cycle.
  void StartPagedSync();
  // How long a fixture naming a manufacturer that the local copy lacks is held back (its page
  // stops before it and the manufacturer is asked for by its id at each cycle, whether or not that
  // request succeeds) before it is logged and passed over (kManufacturerWait unless changed). The
  // wait is the record's own, from the first page that showed it: a later record naming the same
  // manufacturer waits in full, and a record passed over is asked for again once its manufacturer
  // reaches the local copy during the run.
  void SetManufacturerWait(std::chrono::milliseconds wait) { mManufacturerWait = wait; }
  // How often the request that brings back a record passed over for its manufacturer is sent when
  // it fails, one try per cycle, before the record is left for good.
  static constexpr int kRefetchAttempts = 3;

  // A record of a fixture page: malformed (logged and passed over), a deletion, or a fixture to
  // write.
  struct PageRecord {
    enum Kind { kMalformed, kDeletion, kFixture } kind = kMalformed;
    // Of a malformed record: its "ID" text, what is wrong with it, and its "VersionMod" when that
    // is a valid mark.
    std::string idText;
    std::string fault;
    std::optional<std::int32_t> modVersion;
    // "Fixture \"" + manufacturer + ", " + name, the start of its failure lines.
    std::string label;
    // The record, and for a fixture its definition as UTF-8 in `utf8`; its class is built
    // (LocalFixtureDBImpl::Prepare) after the page is read, before the page takes the database
    // lock.
    PreparedFixture fixture;
    // Of a fixture: whether the local copy holds the manufacturer it names (the local database
    // refuses a fixture without one).
    bool manufacturerKnown = true;
  };
  // The records of a fixture page body, nothing built yet. Throws XCloudDB when the body is not a
  // JSON object with the array "data".
  static std::vector<PageRecord> ReadPage(const QByteArray& body);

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
  // Asks for the first manufacturer above `after` that records still waiting name but the local
  // copy lacks (by its id, one a request), or, when there is none left, goes on with the records
  // passed over (RequestPassedOver).
  void RequestMissingManufacturers(std::int64_t after);
  // Stores the manufacturers of the reply that records wait for or were passed over for, also
  // below the local highest id.
  void StoreMissingManufacturers(const QByteArray& body);
  // Asks again for the first record above the id `after` that was passed over for its
  // manufacturer, once the local copy holds that manufacturer: the fixture page after the mark
  // just below its own, one record long. When there is none left, goes on to the fixture classes.
  void RequestPassedOver(std::int64_t after);
  // Stores the record asked for again when the reply holds it as it was passed over; a record
  // changed or removed since comes with the pages.
  void StorePassedOver(const QByteArray& body, std::int32_t id);
  // Finds out which manufacturers the fixtures of the page name that the local copy lacks, and
  // starts the wait of the records that name them.
  void CheckManufacturers(std::vector<PageRecord>& page);
  // Whether the record waits for its manufacturer: true while its wait lasts; false once it is
  // over (logged; the record is then passed over and kept to be asked for again), or when the
  // record names no manufacturer that could be asked for.
  bool WaitsForManufacturer(const PageRecord& record);
  // Whether the record's wait for its manufacturer has lasted mManufacturerWait.
  bool WaitIsOver(std::chrono::steady_clock::time_point since) const;
  // Whether a record waiting or passed over names the manufacturer.
  bool ManufacturerWanted(std::int32_t id) const;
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
  static PageRecord ReadPageRecord(const jsonxx::Object& object);
  // Writes the record (under the database lock the page holds); `inBatch` says whether the page is
  // one transaction (BeginBatch succeeded).
  Outcome StoreFixtureRecord(const PageRecord& record, bool inBatch);
  // A write of the record failed: asked for again at the next cycle while the database is busy, or
  // while it may pass and has tries left, else logged (with `what`, "add", "update" or "remove")
  // and passed over.
  Outcome RecordFailed(const PageRecord& record, const char* what, bool inBatch);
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
  // Records that name a manufacturer the local copy lacks, by fixture id: the manufacturer and
  // since when the record waits (the first page that showed it). Their manufacturers are asked for
  // at each cycle while some wait lasts; a record leaves once a page brings it with its
  // manufacturer known, or when its wait is over.
  struct WaitingRecord {
    std::int32_t manufacturer = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::map<std::int32_t, WaitingRecord> mWaitingRecords;
  // Records passed over once their wait was over, by fixture id: their mark, the manufacturer they
  // name and the failed tries of the request that brings them back. A record leaves once it is
  // stored, once the server holds a newer record of it, or after kRefetchAttempts failed tries.
  struct PassedRecord {
    std::int32_t mark = 0;
    std::int32_t manufacturer = 0;
    int tries = 0;
  };
  std::map<std::int32_t, PassedRecord> mPassedRecords;
  std::chrono::milliseconds mManufacturerWait{kManufacturerWait};
  // The id asked for by the manufacturer request in flight, when it asks for a missing one.
  std::optional<std::int32_t> mAskedManufacturer;
  // The fixture id asked for again by the fixture request in flight (state 7).
  std::int32_t mAskedRecord = 0;
  // The version the fixture page in flight was asked after.
  std::int64_t mRequestedVersion = 0;
  // Records whose write failed in a way that may pass: by id, the mark tried and the tries so far.
  struct Attempts {
    std::int64_t mark = 0;
    int count = 0;
  };
  std::map<std::int32_t, Attempts> mAttempts;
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

class CloudDB : public QObject {
  Q_OBJECT

 public:
  // `host` may carry a port ("127.0.0.1:8443"). The user name and password go only into the
  // authentication of write requests; an empty user name sends none. The synchronisation runs a
  // cycle every `tick` and pauses `pagePause` between two fixture pages.
  static constexpr std::chrono::milliseconds kTick{5000};
  static constexpr std::chrono::milliseconds kPagePause{200};
  CloudDB(QNetworkAccessManager* manager, const KEP::String& host, const KEP::String& user,
          const KEP::String& password, std::shared_ptr<LocalFixtureDB> db, std::ostream* report = nullptr,
          std::chrono::milliseconds tick = kTick, std::chrono::milliseconds pagePause = kPagePause);
  ~CloudDB() override;

  void StartSync();
  // The longest one request (download or upload) may go without a byte moving before it ends as a
  // network error; for the synchronisation it applies when set before StartSync.
  void SetRequestTimeout(std::chrono::milliseconds timeout);
  // The largest body a reply (download or upload) may have before it ends as a network error (the
  // reason logged or reported); for the synchronisation it applies when set before StartSync.
  void SetReplyBound(qint64 bytes);
  const QUrl& BaseUrl() const { return mBaseUrl; }
  const std::shared_ptr<LocalFixtureDB>& Database() const { return mDb; }
  // Before StartSync: see CloudSyncLogic::SetManufacturerWait.
  void SetManufacturerWait(std::chrono::milliseconds wait);

  void SetMessageLog(MessageLog* log) { mLog = log; }
  // False (and nothing done) for an empty array or while an upload runs.
  bool UploadFixtures(const utl::InterfaceArray<IFixtureClass>& classes);
  // Sends the remove request; false (nothing sent) while an upload or another remove runs. The
  // client stays busy until the remove's answer is reported ("Fixture Remove: Done" or its value
  // line) or its failure ("Operation Failed", also when the server stays silent past the request
  // timeout); Finished() is emitted then.
  bool RequestRemoveFixture(const GUID& guid);
  bool StartUpdateFixture(IFixtureClass* fixtureClass);
  // Uploads every class that the reader reads from the folder's entries matching the name filter
  // (QDir wildcards, unsorted), file after file. Reports "Starting batch add fixtures", then for
  // each file its absolute path and, when the reader refuses it or some of its fixtures, a failure
  // line with the reason; the classes it did read are sent as UploadFixtures sends them. False
  // (the reader is deleted) without a reader or while an upload runs. The reader is kept until the
  // next batch add or the client's end.
  bool StartBatchAdd(const QString& folder, const QString& filter, std::unique_ptr<FixtureReader> reader);
  // Whether an upload or a remove waits for the server: another one is refused meanwhile.
  bool IsBusy() const { return mBusy; }
  // Whether what keeps the client busy is a remove awaiting its answer.
  bool IsRemoving() const { return mBusy && mPending == 4; }
  // Whether the last transfer or remove ended with "Operation Failed".
  bool LastTransferFailed() const { return mLastFailed; }
  // Whether the server accepted the class (its add or update answered "success" true) in the last
  // transfer.
  bool WasAccepted(const IFixtureClass* fixtureClass) const;
  void Report(const std::string& text, bool error, bool done);
  // Sets the user name and password on the URL when the user name is not empty.
  void ApplyCloudCredentials(QUrl& url) const;

 signals:
  // An upload or a remove has ended (the client is free again).
  void Finished();
  void InSync();
  void ConnectionWatch(bool connected);
  // The synchronisation stored or removed fixtures of the local database.
  void LibraryChanged();

 public slots:
  void finished();

 private:
  void StartTransfer();
  void AddNextFixture();
  // The next class of the batch, reading the next files as needed; null when all are sent.
  rw::ComPtr<IFixtureClass> NextBatchFixture();
  void EndOfTransfer(bool failed);
  // The end of an upload or a remove: the client is free again, and Finished() says so.
  void EndOperation(bool failed);
  void Send(int pending, const QString& path, const FormFields& query);
  void Post(int pending, const QString& path, const QByteArray& body);
  // The URL of the next request of an operation with the credentials applied; the reply before it
  // (finished) is let go and the pending request set.
  QUrl NextRequestUrl(int pending, QUrl url);
  void RequestAddManufacturer();
  void RequestAddFixtureClass();
  void RequestAddOrUpdateFixture(bool update);
  // Steps 1-3 of the manufacturer and class replies; the id.
  std::int32_t IdReply();
  // The "success" of a fixture reply; false when the body is not a JSON object.
  bool ParsedSuccess(bool& success);
  // Reports the add, update or remove reply; one that cannot be read is reported as a failure line
  // and throws XCloudDB, which ends the operation as failed.
  void HandleFixtureReply(const char* parseFailure, const char* valueText, const char* doneText, bool addFlavour);
  void OnRequestTimeout();
  // Keeps the reply just sent as the one awaited and bounds its silence and its body.
  void WatchReply(QNetworkReply* reply);

  rw::ComPtr<IFixtureClass> mThisFixture;
  std::int32_t mManufacturerId = 0;
  std::int32_t mFixtureClassId = 0;
  int mPending = 0;
  std::vector<rw::ComPtr<IFixtureClass>> mUploadList;
  std::uint32_t mNextIndex = 0;
  QPointer<QNetworkReply> mReply;
  QNetworkAccessManager* mManager;
  QString mUser;
  QString mPassword;
  MessageLog* mLog = nullptr;
  bool mBusy = false;
  bool mLastFailed = false;
  // The batch add: the mark, the folder's files and the next one, the classes read from the
  // current file and the next one, and the reader.
  bool mBatch = false;
  QList<QFileInfo> mBatchFiles;
  int mNextBatchFile = 0;
  std::vector<rw::ComPtr<IFixtureClass>> mBatchClasses;
  std::size_t mNextBatchClass = 0;
  std::unique_ptr<FixtureReader> mBatchReader;
  std::ostream* mReportStream;
  // The classes of the current transfer that the server accepted.
  std::vector<rw::ComPtr<IFixtureClass>> mAccepted;
  QTimer mRequestTimer;
  qint64 mReplyBound = kCloudReplyBound;

  QUrl mBaseUrl;
  std::shared_ptr<LocalFixtureDB> mDb;
  CloudSyncThread* mThread = nullptr;
};

}  // namespace kel
