// The cloud fixture database client: kel::CloudDB (one per server) keeps the server's local
// database in step on a background thread (kel::CloudSyncThread, CloudSync.h) and uploads, updates
// and removes fixtures on the GUI thread, reporting each step to a kel::MessageLog. Every call is
// HTTPS (CloudDeployment.h).
#pragma once

#include <QFileInfo>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/util/COMArray.h"
#include "fixture/FixtureClass.h"
#include "formats/FixtureReader.h"
#include "library/CloudDeployment.h"
#include "library/CloudFailureText.h"
#include "library/CloudSync.h"
#include "library/CloudUploadAnswer.h"
#include "library/LocalFixtureDB.h"
#include "library/MessageLog.h"

namespace kel {

class CloudDB : public QObject {
  Q_OBJECT

 public:
  // `host` may carry a port ("127.0.0.1:8443"). The user name and password go only into the
  // authentication of write requests; an empty user name sends none. The synchronisation runs a
  // cycle every `tick` and pauses `pagePause` between two fixture pages.
  static constexpr std::chrono::milliseconds kTick{kSyncTick};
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
  // Throws XCloudDB when the request came to no answer (a network error, an HTTP error status),
  // first reporting why, unless the client gave the reply up itself and said so then.
  void RequireAnswer();
  // The body of the reply in flight; one the memory available cannot hold is refused
  // (RefuseUnreadable).
  QByteArray ReplyBody();
  // Reports that the reply of `size` bytes could not be read in the memory available, then throws
  // XCloudDB: refused as any unusable answer, the operation ends as failed.
  [[noreturn]] void RefuseUnreadable(qint64 size);
  // Reports the line that says why the reply cannot be used, then throws XCloudDB.
  [[noreturn]] void RefuseReply(const std::string& lead, const QByteArray& body);
  // The body of the reply in flight and what it says, once RequireAnswer passed. An answer the
  // memory available cannot hold (its body, or what reading it needs) is refused (RefuseUnreadable).
  struct Answer {
    QByteArray body;
    UploadAnswer read;  // views of `body`
  };
  Answer ReadAnswer();
  // Steps 1-3 of the manufacturer and class replies; the id.
  std::int32_t IdReply();
  // The "success" of a fixture reply and, when it is false, the reply's message (line-safe, empty
  // when it has none); false when the body is not a JSON object.
  bool ParsedSuccess(bool& success, QString& message);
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
  // The client gave the reply in flight up (silence, size) and has reported why.
  bool mGaveUp = false;
  // Why the TLS handshake of the reply in flight failed, when it did.
  QString mSslErrors;
  // The forms of the user and password that a report line must never show.
  std::vector<SecretForm> mSecrets;

  QUrl mBaseUrl;
  std::shared_ptr<LocalFixtureDB> mDb;
  CloudSyncThread* mThread = nullptr;
};

}  // namespace kel
