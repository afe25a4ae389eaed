// The cloud client: the owner of the synchronisation thread and the upload side (adds, updates
// and removes of fixtures).
#include "library/CloudDB.h"

#include <QFile>
#include <QSslError>
#include <QStringList>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/sys/ClassID.h"
#include "base/trace/TraceSys.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/CloudFailureText.h"
#include "library/CloudUploadAnswer.h"
#include "platform/Assert.h"
#include "platform/AtomicFile.h"

namespace kel {

namespace {

// A text of the fixture class through its interface (one reference handed over).
template <typename Getter>
KEP::String ClassText(Getter getter) {
  KEP::IOVAString* raw = nullptr;
  KEP::String text;
  if (SUCCEEDED(getter(&raw)) && raw != nullptr) text.Attach(raw);
  return text;
}

}  // namespace

// Client object ---------------------------------------------------------------------------------

CloudDB::CloudDB(QNetworkAccessManager* manager, const KEP::String& host, const KEP::String& user,
                 const KEP::String& password, std::shared_ptr<LocalFixtureDB> db, std::ostream* report,
                 std::chrono::milliseconds tick, std::chrono::milliseconds pagePause)
    : mManager(manager),
      mUser(KEP::ToQString(user)),
      mPassword(KEP::ToQString(password)),
      mReportStream(report),
      mSecrets(CredentialForms(mUser, mPassword)),
      mBaseUrl(QStringLiteral("https://") + KEP::ToQString(host) + QStringLiteral("/")),
      mDb(std::move(db)) {
  mThread = new CloudSyncThread(mBaseUrl.toString(), mDb, tick, pagePause);
  connect(mThread, &CloudSyncThread::InSync, this, &CloudDB::InSync);
  connect(mThread, &CloudSyncThread::ConnectionWatch, this, &CloudDB::ConnectionWatch);
  connect(mThread, &CloudSyncThread::LibraryChanged, this, &CloudDB::LibraryChanged);
  mRequestTimer.setSingleShot(true);
  mRequestTimer.setInterval(static_cast<int>(kCloudRequestTimeout.count()));
  connect(&mRequestTimer, &QTimer::timeout, this, &CloudDB::OnRequestTimeout);
}

CloudDB::~CloudDB() {
  if (mThread != nullptr) {
    mThread->quit();
    mThread->wait();
    delete mThread;
  }
  if (mReply) mReply->deleteLater();
}

void CloudDB::StartSync() {
  if (mThread != nullptr && !mThread->isRunning()) mThread->start(QThread::InheritPriority);
}

void CloudDB::SetRequestTimeout(std::chrono::milliseconds timeout) {
  mRequestTimer.setInterval(static_cast<int>(timeout.count()));
  if (mThread != nullptr && !mThread->isRunning()) mThread->SetRequestTimeout(timeout);
}

void CloudDB::SetReplyBound(qint64 bytes) {
  mReplyBound = bytes;
  if (mThread != nullptr && !mThread->isRunning()) mThread->SetReplyBound(bytes);
}

void CloudDB::OnRequestTimeout() {
  if (!mReply || mReply->isFinished()) return;
  Report("Nothing sent to or received from the cloud server for " +
             DurationText(std::chrono::milliseconds(mRequestTimer.interval())),
         true, false);
  mGaveUp = true;
  // The reply ends with a network error, which ends the transfer as a failure.
  mReply->abort();
}

bool CloudDB::WasAccepted(const IFixtureClass* fixtureClass) const {
  return std::any_of(mAccepted.begin(), mAccepted.end(),
                     [&](const rw::ComPtr<IFixtureClass>& accepted) { return accepted.get() == fixtureClass; });
}

void CloudDB::SetManufacturerWait(std::chrono::milliseconds wait) {
  if (mThread != nullptr && !mThread->isRunning()) mThread->SetManufacturerWait(wait);
}

void CloudDB::Report(const std::string& text, bool error, bool done) {
  if (mReportStream != nullptr) *mReportStream << text << '\n';
  if (mLog != nullptr) mLog->LogMessage(text, error, done);
}

void CloudDB::ApplyCloudCredentials(QUrl& url) const {
  if (mUser.isEmpty()) return;
  url.setUserName(mUser, QUrl::DecodedMode);
  url.setPassword(mPassword, QUrl::DecodedMode);
}

bool CloudDB::UploadFixtures(const utl::InterfaceArray<IFixtureClass>& classes) {
  if (classes.Count() == 0 || mBusy) return false;
  mBatch = false;
  mUploadList.clear();
  for (std::uint32_t i = 0; i < classes.Count(); ++i) mUploadList.emplace_back(classes[i]);
  StartTransfer();
  return true;
}

bool CloudDB::StartUpdateFixture(IFixtureClass* fixtureClass) {
  if (fixtureClass == nullptr || mBusy) return false;
  if (FixtureOriginalData* original = fixtureClass->GetOriginalData()) original->cloudUpdate = true;
  mBatch = false;
  mUploadList.clear();
  mUploadList.emplace_back(fixtureClass);
  Report("Starting UpdateFixture", false, false);
  StartTransfer();
  return true;
}

bool CloudDB::RequestRemoveFixture(const GUID& guid) {
  // The remove shares the reply slot with the upload: started now it would drop the reply in flight.
  if (mBusy) return false;
  // Held until its answer or its failure is reported, so that nothing started meanwhile replaces
  // the reply the remove waits for.
  mBusy = true;
  const FormFields query = {{QStringLiteral("guid"), QString::fromLatin1(sys::ClassId(guid).AsString())}};
  Send(4, QStringLiteral("index.php/fixture/remove"), query);
  return true;
}

void CloudDB::StartTransfer() {
  mNextIndex = 0;
  mAccepted.clear();
  mBusy = true;
  AddNextFixture();
}

void CloudDB::AddNextFixture() {
  Report("Adding next fixture...", false, false);
  mThisFixture = nullptr;
  if (mBatch) {
    mThisFixture = NextBatchFixture();
  } else if (mNextIndex < mUploadList.size()) {
    mThisFixture = mUploadList[mNextIndex++];
  }
  if (mThisFixture) {
    RequestAddManufacturer();
  } else {
    EndOfTransfer(false);
  }
}

void CloudDB::EndOfTransfer(bool failed) {
  Report("End of Transfer", false, false);
  if (failed) Report("Operation Failed", true, true);
  mThisFixture = nullptr;
  EndOperation(failed);
}

void CloudDB::EndOperation(bool failed) {
  mRequestTimer.stop();
  mBusy = false;
  mLastFailed = failed;
  emit Finished();
}

void CloudDB::Send(int pending, const QString& path, const FormFields& query) {
  const QUrl url = NextRequestUrl(pending, EndpointUrl(mBaseUrl, path, query));
  CloudLog(3, "GET " + LoggableUrl(url));
  WatchReply(mManager->get(CloudRequest(url)));
}

void CloudDB::Post(int pending, const QString& path, const QByteArray& body) {
  const QUrl url = NextRequestUrl(pending, EndpointUrl(mBaseUrl, path));
  CloudLog(3, "POST " + LoggableUrl(url));
  WatchReply(mManager->post(CloudRequest(url), body));
}

QUrl CloudDB::NextRequestUrl(int pending, QUrl url) {
  // The busy mark keeps a new operation out while one waits, and every later request of an
  // operation is sent from the reply handler of the one before: a reply on its way here would be
  // dropped unanswered.
  RW_ASSERT_MSG(!mReply || mReply->isFinished(), "no reply in flight");
  ApplyCloudCredentials(url);
  if (mReply) mReply->deleteLater();
  mPending = pending;
  return url;
}

void CloudDB::WatchReply(QNetworkReply* reply) {
  mReply = reply;
  mGaveUp = false;
  mSslErrors.clear();
  connect(reply, &QNetworkReply::finished, this, &CloudDB::finished);
  connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
    if (reply != mReply) return;
    QStringList texts;
    for (const QSslError& error : errors) texts << error.errorString();
    mSslErrors = texts.join(QStringLiteral("; "));
  });
  RestartOnEveryByte(reply, mRequestTimer);
  // The reply then ends with a network error, which ends the transfer as a failure.
  AbortPastBound(reply, mReplyBound, [this](const std::string& reason) {
    Report("The cloud server's reply was given up: " + reason, true, false);
    mGaveUp = true;
  });
}

void CloudDB::RequestAddManufacturer() {
  if (!RW_ASSERT_MSG(mThisFixture, "mThisFixture.IsValid()")) return;
  const FormFields query = {
      {QStringLiteral("manu"),
       KEP::ToQString(ClassText([&](KEP::IOVAString** out) { return mThisFixture->GetManufacturer(out); }))},
      {QStringLiteral("desc"), QString()}};
  Send(0, QStringLiteral("index.php/manufacturer/add"), query);
}

void CloudDB::RequestAddFixtureClass() {
  if (!RW_ASSERT_MSG(mThisFixture, "mThisFixture.IsValid()")) return;
  const FormFields query = {
      {QStringLiteral("class"), KEP::ToQString(ClassText([&](KEP::IOVAString** out) { return mThisFixture->GetCategory(out); }))},
      {QStringLiteral("desc"), QString()}};
  Send(1, QStringLiteral("index.php/fixtureclass/add"), query);
}

void CloudDB::RequestAddOrUpdateFixture(bool update) {
  auto* fc = dynamic_cast<FixtureClass*>(mThisFixture.get());
  if (!RW_ASSERT_MSG(fc != nullptr, "fc")) throw XCloudDB();
  FormFields fields = {
      {QStringLiteral("guid"), QString::fromLatin1(fc->guid.AsString())},
      {QStringLiteral("name"), KEP::ToQString(ClassText([&](KEP::IOVAString** out) { return fc->GetName(out); }))},
      {QStringLiteral("manufacturer"), QString::number(mManufacturerId)},
      {QStringLiteral("type"), QString::number(mFixtureClassId)},
      {QStringLiteral("format"), QStringLiteral("1")},
      {QStringLiteral("nummodes"), QString::number(fc->definition.GetNumberOfModes())},
      {QStringLiteral("signed"), QStringLiteral("false")},
      {QStringLiteral("definition"), KEP::ToQString(FixtureClassEncipheredJson(*fc))},
  };
  if (!update) fields.emplace_back(QStringLiteral("flags"), QString::number(fc->flags));
  const QByteArray body = EncodeForm(fields);
  if (CloudDeployment::FromConfig().writeAddFixtureUrl) {
    // The body holds the user's fixture: owner-only, in the per-user log folder. A new file is
    // private from its creation; one that an earlier run left is narrowed after the save.
    std::string error;
    const std::string folder = tv::tracesys::GetTraceSys().LogFolder();
    const std::string path = folder + "AddFixtureURL.txt";
    // Before the trace system knows its folder the path would be relative: nothing is written.
    if (!folder.empty() && folder.front() == '/' &&
        sys::WriteFileAtomically(path,
                                 std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                 error, sys::NewFileMode::kOwnerOnly)) {
      QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
    }
  }
  Post(update ? 3 : 2, update ? QStringLiteral("index.php/fixture/update") : QStringLiteral("index.php/fixture/add"),
       body);
}

void CloudDB::RequireAnswer() {
  if (!mReply) throw XCloudDB();
  if (mReply->error() == QNetworkReply::NoError) return;
  if (!mGaveUp) Report(FailedReplyText(*mReply, ReplyBody(), mSecrets, mSslErrors), true, false);
  throw XCloudDB();
}

QByteArray CloudDB::ReplyBody() {
  const qint64 size = mReply->bytesAvailable();
  try {
    return mReply->readAll();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  RefuseUnreadable(size);
}

void CloudDB::RefuseUnreadable(qint64 size) {
  Report("The cloud server's reply of " + std::to_string(size) + " bytes could not be read in the memory available",
         true, false);
  throw XCloudDB();
}

void CloudDB::RefuseReply(const std::string& lead, const QByteArray& body) {
  Report(UnusableReplyText(lead, *mReply, body, mSecrets), true, false);
  throw XCloudDB();
}

CloudDB::Answer CloudDB::ReadAnswer() {
  RequireAnswer();
  Answer answer;
  answer.body = ReplyBody();
  answer.read = ReadUploadAnswer(answer.body);
  if (answer.read.outOfMemory) RefuseUnreadable(answer.body.size());
  return answer;
}

std::int32_t CloudDB::IdReply() {
  const Answer answer = ReadAnswer();
  if (answer.body.contains("ERROR"))
    RefuseReply("The cloud server refused the request, its reply says ERROR", answer.body);
  if (!answer.read.isObject || !answer.read.success || !answer.read.id)
    RefuseReply("The cloud server's reply is not the answer expected", answer.body);
  return AnswerNumber(*answer.read.id);
}

bool CloudDB::ParsedSuccess(bool& success, QString& message) {
  const Answer answer = ReadAnswer();
  if (!answer.read.isObject) return false;
  if (!answer.read.success) RefuseReply("The cloud server's reply is not the answer expected", answer.body);
  success = *answer.read.success;
  if (!success && answer.read.message) message = ObjectMessage(*answer.read.message, mSecrets);
  return true;
}

void CloudDB::finished() {
  if (sender() != nullptr && sender() != mReply) return;  // a reply already given up
  mRequestTimer.stop();
  static const char* const kReceived[] = {
      "QueryAddManufacturer Response Received", "QueryAddFixtureClass Response Received",
      "AddFixture Response Received", "UpdateFixture Response Received", "RemoveFixture Response Received"};
  try {
    if (mPending < 0 || mPending > 4) return;
    Report(kReceived[mPending], false, false);
    switch (mPending) {
      case 0:
        mManufacturerId = IdReply();
        RequestAddFixtureClass();
        break;
      case 1: {
        mFixtureClassId = IdReply();
        const FixtureOriginalData* original = mThisFixture ? mThisFixture->GetOriginalData() : nullptr;
        RequestAddOrUpdateFixture(original != nullptr && original->cloudUpdate);
        break;
      }
      case 2:
        HandleFixtureReply("AddFixture Response, unable to parse reply message", nullptr, "Fixture Upload: Done",
                           true);
        AddNextFixture();
        break;
      case 3:
        HandleFixtureReply("UpdateFixture Response, unable to parse reply message", "UpdateFixture Response value: ",
                           "Fixture Update: Done", false);
        AddNextFixture();
        break;
      case 4:
        HandleFixtureReply("RemoveFixture Response, unable to parse reply message", "RemoveFixture Response value: ",
                           "Fixture Remove: Done", false);
        // The remove's answer is reported: the client is free again.
        EndOperation(false);
        break;
    }
  } catch (const XCloudDB&) {
    EndOfTransfer(true);
    Report("Cloud Error", true, false);
  } catch (const XLocalDB&) {
    EndOfTransfer(true);
    Report("Database Error", true, false);
  } catch (...) {
    EndOfTransfer(true);
    Report("Cloud Error", true, false);
  }
}

void CloudDB::HandleFixtureReply(const char* parseFailure, const char* valueText, const char* doneText,
                                 bool addFlavour) {
  bool success = false;
  QString message;
  if (!ParsedSuccess(success, message)) {
    // An answer that cannot be read (a proxy's page, a cut body) does not say what the server did:
    // the fixture may not be stored (or removed), so the operation ends as a failure and an
    // uploaded class is not counted as accepted.
    Report(parseFailure, true, false);
    throw XCloudDB();
  }
  // A refused add or update is a failure line; the remove's value line keeps neither flag.
  const bool refusedUpload = !success && mPending != 4;
  if (valueText != nullptr) Report(std::string(valueText) + (success ? "1" : "0"), refusedUpload, false);
  if (success) {
    if (mPending != 4 && mThisFixture) mAccepted.push_back(mThisFixture);
    Report(doneText, false, true);
  } else if (addFlavour) {
    const KEP::String name = ClassText([&](KEP::IOVAString** out) { return mThisFixture->GetName(out); });
    Report("Adding fixture " + name.AsNarrow() + " to cloud failed", true, false);
    // The server refuses an add of a GUID it holds: say so when the local copy knows it.
    const auto* fc = dynamic_cast<const FixtureClass*>(mThisFixture.get());
    if (fc != nullptr && mDb != nullptr && mDb->HasGuid(fc->guid)) {
      Report("Fixture " + name.AsNarrow() + " already exists in the cloud; send it as an update", true, false);
    }
  }
  // The server's own word on a refusal, when its reply carries one.
  if (!success && !message.isEmpty()) {
    Report("The cloud server refused the request: \"" + message.toStdString() + "\"", refusedUpload, false);
  }
}

}  // namespace kel
