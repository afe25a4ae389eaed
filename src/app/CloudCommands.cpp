// The main window's cloud connection and the commands that work against the cloud: transfer one
// or all workspace fixtures, remove a fixture, and convert VXF files into fixtures and upload them.
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <QFile>
#include <QFileInfo>

#include "app/AppMainWindow.h"
#include "app/CloudIntegrityCheckDialog.h"
#include "app/FixtureLibraryDialog.h"
#include "app/ManufacturerNameOptions.h"
#include "app/ProgressBox.h"
#include "base/settings/CloudServers.h"
#include "base/util/COMArray.h"
#include "editor/access/AccessRule.h"
#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "editor/workspace/WorkspaceTree.h"
#include "formats/VxfImport.h"
#include "formats/vxf/VxfError.h"
#include "library/FileDownloader.h"
#include "library/LocalFixtureDBImpl.h"
#include "library/TWFixtureLib.h"
#include "platform/Assert.h"

namespace {

// "Add New Fixtures From Public" adds at most this many fixtures per run.
constexpr std::size_t kNewPublicFixturesPerRun = 5;

// Converts through KEP::ToKepString; used here for user names, passwords and manufacturer names,
// all of which go to the library as KEP strings.
KEP::String ToKep(const QString& text) { return KEP::ToKepString(text); }

}  // namespace

// Does nothing when the host has no local path or a file is already there, so an existing database
// is reopened as it is and only a missing one is fetched. The download runs under a progress box
// that ends on the downloader's downloaded signal.
void AppMainWindow::DownloadFixtureLibrary(const QString& host) {
  const QString path = kel::LocalLibraryPath(host);
  if (path.isEmpty() || QFileInfo::exists(path)) return;
  kel::FileDownloader downloader;
  // The box names its server: a first start may show one for the production server and then one
  // for the active server, and the second must not look like the first come back after a Cancel.
  const QString server = tr("The fixture library of the %1 server (%2)").arg(FixtureCloudServerNameForHost(host), host);
  // True once downloaded fired; false when the box was left first, which the branch below treats
  // as a Cancel.
  const bool ended = RunWithProgressBox(tr("Downloading Fixture Library"), tr("In Progress..."), &downloader,
                                        &kel::FileDownloader::downloaded,
                                        [&] { downloader.StartDownload(kel::CloudLibraryUrl(host), path); }, server);
  // The library is opened with whatever file is there now; without one the synchronisation fills
  // it. A download that ended without a file (the server went silent, refused, sent no database)
  // says why in the progress box's place: the status output is usually hidden.
  if (!ended) {
    LogMessage("The download of the fixture library of " + host.toStdString() +
                   " was cancelled; the synchronisation brings its fixtures instead",
               false, true);
  } else if (!downloader.Error().isEmpty()) {
    const std::string text = "The fixture library of " + host.toStdString() + " could not be downloaded: " +
                             downloader.Error().toStdString() + "; the synchronisation brings its fixtures instead";
    ReportError(text, true);
    ShowWarning(QStringLiteral("LibraryDownloadFailedMessage"), tr("Fixture Library Not Downloaded"),
                QString::fromStdString(text));
  }
}

// Tries the open at most twice. Each try first downloads the database if none is on disk. A throw
// sets the damaged file aside, so the second try's download fetches a fresh copy. For example, if
// the first open throws and the file is moved, the second try downloads and opens it and returns
// true. If the file cannot be moved, a retry would meet the same file, so the loop stops.
bool AppMainWindow::OpenServerLibrary(const QString& host, bool production, const QString& user,
                                      const QString& password) {
  kel::TWFixtureLib* root = mLibrary->Root();
  const auto open = [&] {
    if (production)
      root->OpenProductionLibrary(host, ToKep(user), ToKep(password));
    else
      root->OpenCloudLibrary(host, ToKep(user), ToKep(password));
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    DownloadFixtureLibrary(host);
    try {
      open();
      return true;
    } catch (const std::exception& e) {
      // A damaged database (a bad download) is set aside as it is, so the next attempt fetches a
      // fresh one; it and the copies set aside before stay for inspection.
      QString aside;
      std::string notMoved;
      const bool moved = kel::SetAsideDamagedDatabase(kel::LocalLibraryPath(host), aside, notMoved);
      ReportError("The fixture library of " + host.toStdString() + " could not be opened (" + e.what() + ")" +
                      (moved ? "; it was moved aside to " + aside.toStdString() + " and is downloaded again"
                             : "; " + notMoved),
                  true);
      if (!moved) break;
    }
  }
  // On failure only the production library is closed here; the active one is left as the failed
  // open call left it.
  if (production) root->CloseProductionLibrary();
  return false;
}

// Opens production alongside the active server only when the active server is something else, with
// empty credentials; when production is the active server, a separately opened production library
// is closed. OpenServerLibrary's result is not checked because each failure is already reported
// there. Only the active client gets this window as its message log, and each client that exists
// starts syncing.
void AppMainWindow::OpenCloudLibraries() {
  kel::TWFixtureLib* root = mLibrary->Root();
  if (root == nullptr) return;
  const kel::CloudDeployment deployment = kel::CloudDeployment::FromConfig();
  if (mServerIndex != kProductionServer) {
    OpenServerLibrary(FixtureCloudServerHostAt(kProductionServer), true, QString(), QString());
  } else {
    root->CloseProductionLibrary();
  }
  const auto [user, password] = deployment.Credentials(mServerIndex);
  OpenServerLibrary(FixtureCloudServerHostAt(mServerIndex), false, user, password);
  mLibrary->RefreshBrowserStores();
  if (kel::CloudDB* client = root->GetCloudDB()) {
    client->SetMessageLog(this);
    client->StartSync();
  }
  if (kel::CloudDB* production = root->GetProductionCloudDB()) production->StartSync();
}

void AppMainWindow::WatchCloudConnection() {
  kel::TWFixtureLib* root = mLibrary->Root();
  if (root == nullptr) return;
  kel::CloudDB* client = root->GetCloudDB();
  // Both the active and the production client are wired the same way, so a change or a completed
  // sync on either one reaches the dialog and the tree.
  for (kel::CloudDB* synchronised : {client, root->GetProductionCloudDB()}) {
    if (synchronised == nullptr) continue;
    if (mLibraryDialog != nullptr)
      connect(synchronised, &kel::CloudDB::LibraryChanged, mLibraryDialog,
              &FixtureLibraryDialog::FollowLibrary);
    // A synchronisation may have brought (or changed) a workspace fixture's stored copy, say after a
    // transfer: the tree's colours are computed again.
    if (client != nullptr)
      connect(synchronised, &kel::CloudDB::InSync, this, &AppMainWindow::OnCmFixtureIntegrityCheckAll,
              Qt::UniqueConnection);
  }
  // Only the active client drives the connection dot.
  if (client != nullptr && mConnectionIndicator != nullptr)
    connect(client, &kel::CloudDB::ConnectionWatch, mConnectionIndicator.data(),
            &ConnectionIndicator::SetConnected);
}

// Null when no library root exists; every caller that uploads first passes CloudCommandReady,
// which checks this.
kel::CloudDB* AppMainWindow::CloudClient() const {
  kel::TWFixtureLib* root = mLibrary->Root();
  return root != nullptr ? root->GetCloudDB() : nullptr;
}

// Privileged accounts may transfer to any server; other accounts may transfer only when the active
// server is not production.
bool AppMainWindow::TransfersAllowed() const { return IsPrivilegedUser() || mServerIndex != kProductionServer; }

// Also refused when the active server is the Public one itself, since its fixtures would be
// imported from the same server.
bool AppMainWindow::PublicImportAllowed() const {
  return IsPrivilegedUser() && mServerIndex != kPublicServer;
}

// Works in a fixed order. A manufacturer the library knows returns true unchanged. A standard user
// cannot rename, so the fixture is refused. A name already renamed this session reuses that choice
// without asking. Otherwise the user edits the name, and the answer is remembered. For example,
// after "abc" is answered with "ABC", every later fixture made by "abc" is switched to "ABC"
// silently.
bool AppMainWindow::EnsureManufacturerKnown(kel::FixtureClass* fixtureClass) {
  if (!RW_ASSERT_MSG(fixtureClass != nullptr, "false")) return false;
  kel::TWFixtureLib* root = mLibrary->Root();
  if (root != nullptr && root->HasManufacturerText(fixtureClass->manufacturer.Text())) return true;
  if (IsStandardUser()) return false;
  const QString name = Fe::ToQString(fixtureClass->manufacturer.Text());
  const auto renamed = mManufacturerRenames.find(name);
  if (renamed != mManufacturerRenames.end()) {
    fixtureClass->manufacturer.SetString(ToKep(renamed->second));
    return true;
  }
  QString chosen = name;
  ManufacturerNameOptions options(mLibrary.get(), this);
  if (!options.Edit(chosen)) return false;
  mManufacturerRenames[name] = chosen;
  fixtureClass->manufacturer.SetString(ToKep(chosen));
  return true;
}

// Appends the node's class to upload only on success; each refusal is reported and leaves upload
// untouched. The checks run in this order: integrity, a name already taken in production, then the
// active cloud store. A match found with the lookup's second argument true becomes an update, with
// an owner check for standard users. A match found only with false gets a new GUID. The history,
// GUID and user name changes are made before the manufacturer check, so they stay on the workspace
// fixture even when that check refuses.
bool AppMainWindow::PrepareFixtureForCloud(FixtureNode* node, utl::InterfaceArray<kel::IFixtureClass>& upload) {
  if (!node->Validate()) {
    ReportError("Fixture, unable to transfer to cloud - fixture failed integrity check", true);
    return false;
  }
  if (node->FindInLibrary(WorkspaceLibrary::kProductionStore, true)) {
    ReportError("Production fixture already exists, use different name", true);
    return false;
  }
  Fe::Fixture* fixture = node->GetFixture();
  bool update = false;
  if (node->FindInLibrary(WorkspaceLibrary::kActiveCloudStore, true)) {
    // The owner is the one recorded in the cloud copy: the workspace copy's can be edited.
    if (IsStandardUser() && CloudOwner(fixture->GetGuid()) != mUserName.toStdString()) {
      ReportError("Fixture not owned, use different name", true);
      return false;
    }
    update = true;
  } else if (node->FindInLibrary(WorkspaceLibrary::kActiveCloudStore, false)) {
    // The name or manufacturer changed: it goes up as a new fixture, remembering the old GUID.
    std::vector<sys::ClassId> history = fixture->GetIdHistory();
    history.push_back(fixture->GetGuid());
    fixture->SetIdHistory(history);
    fixture->SetGuid(sys::ClassId::CreateUnique());
    emit fixture->GUIDChanged();
  }
  // Set before the class is refreshed from the node; CloudOwner later reads the owner from the
  // stored class's userName.
  fixture->SetUserName(mUserName.toStdString());
  kel::FixtureClass* fixtureClass = node->UpdateFixtureClass();
  if (fixtureClass == nullptr || !EnsureManufacturerKnown(fixtureClass)) {
    ReportError("Unrecognised manufacturer name", true);
    return false;
  }
  // Marks the upload as a replacement of the existing cloud fixture rather than an add.
  if (update) fixtureClass->GetOriginalData()->cloudUpdate = true;
  upload.Add(fixtureClass);
  return true;
}

// Returns the userName of the class stored under the GUID in the active database. It is empty when
// there is no root, no active database, or no FixtureClass with that GUID.
std::string AppMainWindow::CloudOwner(const sys::ClassId& guid) const {
  kel::TWFixtureLib* root = mLibrary->Root();
  if (root == nullptr || root->ActiveDatabase() == nullptr) return std::string();
  const rw::ComPtr<kel::IFixtureClass> stored = root->ActiveDatabase()->FindByGuid(guid);
  auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(stored.get());
  return fixtureClass != nullptr ? fixtureClass->userName : std::string();
}

// Shared gate for cloud commands: permission first, then a connected client, then an idle one. A
// busy client is named as removing or uploading so the message fits what is running.
bool AppMainWindow::CloudCommandReady(bool allowed) {
  if (!allowed) {
    ReportError(kNotAvailable, true);
    return false;
  }
  kel::CloudDB* client = CloudClient();
  if (client == nullptr) {
    ReportError("No cloud library is connected", true);
    return false;
  }
  if (client->IsBusy()) {
    ReportError(client->IsRemoving() ? kRemoveRunning : "An upload is already running", true);
    return false;
  }
  return true;
}

void AppMainWindow::OnCmTransferToCloud() {
  if (!CloudCommandReady(TransfersAllowed())) return;
  FixtureNode* node = GetSelectedFixtureNode(false);
  if (node == nullptr) return;
  utl::InterfaceArray<kel::IFixtureClass> upload;
  if (PrepareFixtureForCloud(node, upload)) CloudClient()->UploadFixtures(upload);
}

// Each non-preview node is prepared on its own, so one refused fixture is reported and skipped
// while the rest still go up in a single UploadFixtures call.
void AppMainWindow::OnCmTransferAllToCloud() {
  if (!CloudCommandReady(TransfersAllowed())) return;
  utl::InterfaceArray<kel::IFixtureClass> upload;
  for (FixtureNode* node : mWorkspaceTree->Model()->ListFixtureNodes()) {
    if (node != nullptr && !node->IsPreview()) PrepareFixtureForCloud(node, upload);
  }
  CloudClient()->UploadFixtures(upload);
}

void AppMainWindow::OnCmRemoveFromCloud() {
  kel::CloudDB* client = CloudClient();
  // An upload in progress gets its own message here; a removal already running falls through to
  // CloudCommandReady, which reports kRemoveRunning.
  if (client != nullptr && client->IsBusy() && !client->IsRemoving()) {
    ReportError("A fixture cannot be removed while an upload runs", true);
    return;
  }
  // Passes true because removal is allowed for every account; ownership is checked below instead.
  if (!CloudCommandReady(true)) return;
  FixtureNode* node = GetSelectedFixtureNode(false);
  if (node == nullptr) return;
  const sys::ClassId guid = node->GetFixture()->GetGuid();
  // A standard account removes only its own fixtures, as recorded in the cloud copy.
  if (IsStandardUser() && CloudOwner(guid) != mUserName.toStdString()) {
    ReportError("Fixture not owned, use different name", true);
    return;
  }
  client->RequestRemoveFixture(guid);
}

// Adds fixtures that are offered by the Public server but are neither in the local library store
// nor open in the workspace, at most kNewPublicFixturesPerRun per run.
void AppMainWindow::OnAddNewFixturesFromPublic() {
  if (!CloudCommandReady(PublicImportAllowed())) return;
  kel::TWFixtureLib* root = mLibrary->Root();
  // A second library root on the "Public" server, read only; it goes (its threads stop) when the
  // command ends.
  QNetworkAccessManager manager;
  // manager is declared first, so it is destroyed after publicLibrary, which uses it.
  kel::TWFixtureLib publicLibrary(&manager);
  try {
    publicLibrary.OpenCloudLibrary(FixtureCloudServerHostAt(kPublicServer), KEP::String(), KEP::String());
  } catch (const std::exception& e) {
    ReportError(std::string("The Public fixture library could not be opened (") + e.what() + ")", true);
    return;
  }
  kel::CloudDB* publicClient = publicLibrary.GetCloudDB();
  if (publicClient == nullptr) return;
  if (!RunWithProgressBox(tr("Downloading Fixtures"), tr("In Progress..."), publicClient, &kel::CloudDB::InSync,
                          [publicClient] { publicClient->StartSync(); }))
    return;  // cancelled: nothing is added

  // set_difference needs both lists sorted by the same order. For example, offered {A,B,C,D,E,F,G}
  // and present {B} give missing {A,C,D,E,F,G}; cutting to five keeps {A,C,D,E,F}. Duplicates in
  // present do no harm.
  std::vector<sys::ClassId> offered = publicLibrary.Store().GetGuids();
  std::vector<sys::ClassId> present = root->Store().GetGuids();
  for (FixtureNode* node : mWorkspaceTree->Model()->ListFixtureNodes()) {
    if (node != nullptr && node->GetFixture() != nullptr) present.push_back(node->GetFixture()->GetGuid());
  }
  const auto before = [](const sys::ClassId& a, const sys::ClassId& b) { return a.Compare(b) < 0; };
  std::sort(offered.begin(), offered.end(), before);
  std::sort(present.begin(), present.end(), before);
  std::vector<sys::ClassId> missing;
  std::set_difference(offered.begin(), offered.end(), present.begin(), present.end(), std::back_inserter(missing),
                      before);
  if (missing.size() > kNewPublicFixturesPerRun) missing.resize(kNewPublicFixturesPerRun);
  const utl::InterfaceArray<kel::IFixtureClass> classes = publicLibrary.ClassesForGuids(missing);
  for (std::uint32_t i = 0; i < classes.Count(); ++i) {
    auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(classes[i]);
    // A class whose manufacturer is refused is skipped without a message.
    if (fixtureClass != nullptr && EnsureManufacturerKnown(fixtureClass))
      mWorkspaceTree->Model()->AddFixtureNode(fixtureClass, nullptr, false);
  }
}

// Runs in slices so the window stays responsive. The first call, with no scan running, shows the
// dialog and arms the single-shot timer. Each timeout calls this method again, checks up to
// batchSize fixtures from rangeStart, updates the bar and rearms the timer. This continues until
// the index end, the range end, a stop request or the open limit.
void AppMainWindow::OnCmCloudFixtureIntegrityCheck() {
  if (!IsPrivilegedUser()) {
    ReportError(kNotAvailable, true);
    // The account lost the privilege while a scan ran (another account signed in): the scan ends
    // here with its summary instead of staying marked as running.
    if (mScanRunning) FinishCloudScan();
    return;
  }
  kel::TWFixtureLib* root = mLibrary->Root();
  if (root == nullptr) return;
  // Created once and reused by later scans; its timeout re-enters this method.
  if (mScanTimer == nullptr) {
    mScanTimer = std::make_unique<QTimer>();
    mScanTimer->setSingleShot(true);
    connect(mScanTimer.get(), &QTimer::timeout, this, &AppMainWindow::OnCmCloudFixtureIntegrityCheck,
            Qt::DirectConnection);
  }
  if (!mScanRunning) {
    // A snapshot of the index taken when the scan starts; fixtures removed from the library
    // afterwards are caught below.
    mScanIndex = root->Store().GetIndex();
    if (mScanIndex.empty()) return;
    mScanOptions.fixtureCount = static_cast<std::int32_t>(mScanIndex.size());
    CloudIntegrityCheckDialog dialog(&mScanOptions);
    if (dialog.exec() != QDialog::Accepted) return;
    // The bar counts index positions rather than fixtures checked. For example, with 100 fixtures
    // and a range of 40..59, it moves from 40 to 60 out of 99.
    mProgressBar->setMaximum(mScanOptions.fixtureCount - 1);
    mProgressBar->setValue(0);
    mProgressBar->show();
    mStopButton->show();
    mStopRequested = false;
    mScanRunning = true;
    mScanTimer->start(20);
    return;
  }
  // A stop request ends the scan quietly, without the summary that FinishCloudScan reports.
  if (mStopRequested) {
    mScanRunning = false;
    mProgressBar->hide();
    mStopButton->hide();
    return;
  }
  IntegrityScanOptions& options = mScanOptions;
  for (int checked = 0; checked < options.batchSize; ++checked) {
    // Covers the whole-index case, where only the index size ends the scan. If a batch ends
    // exactly at the last entry, the next call stops here having checked nothing.
    if (options.rangeStart < 0 || static_cast<std::size_t>(options.rangeStart) >= mScanIndex.size()) {
      mScanRunning = false;
      break;
    }
    const sys::ClassId guid = mScanIndex[static_cast<std::size_t>(options.rangeStart)].Rep().GetClassId();
    const rw::ComPtr<kel::IFixtureClass> found = root->FindClassByGuid(guid);
    auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(found.get());
    if (fixtureClass == nullptr) {
      // Removed from the library since the scan started: skipped and said so.
      ReportError(std::string("Fixture ") + guid.AsString() + " is no longer in the library; skipped", false);
    } else {
      std::ostringstream report;
      // CheckIntegrity runs on an Fe::Fixture built from the class and writes its findings into
      // report.
      const Fe::Fixture copy(*fixtureClass);
      if (!copy.CheckIntegrity(report)) {
        ++options.failedCount;
        ReportError(report.str(), false);
        if (options.openFailed) {
          mWorkspaceTree->Model()->AddFixtureNode(fixtureClass, mWorkspaceTree->selectionModel(), false);
          // The limit counts failed fixtures, each of which has been opened. Stopping here returns
          // without FinishCloudScan, so the index is kept and the progress bar stays shown.
          if (options.limitOpen && options.failedCount >= options.openLimit) {
            mScanRunning = false;
            ReportError("Reached limit of open files, stopping, fix current open and rerun", true);
            mStopButton->hide();
            return;
          }
        }
      }
    }
    ++options.position;
    ++options.rangeStart;
  }
  mProgressBar->setValue(options.position);
  // The range end is inclusive. For example, with a range of 40..59 and batch size 20, one batch
  // checks 40 through 59 and leaves rangeStart at 60, which is past 59 and ends the scan.
  if (options.useRange && options.rangeStart > options.rangeEnd) mScanRunning = false;
  if (mScanRunning) {
    mScanTimer->start(10);
    return;
  }
  FinishCloudScan();
}

// Shared by normal completion and by the loss of privilege while a scan runs. The summary uses
// position, the index reached, so a range of 40..59 with 3 failures reports "3 out of 60 failed."
void AppMainWindow::FinishCloudScan() {
  mScanRunning = false;
  if (mScanTimer != nullptr) mScanTimer->stop();
  ReportError(std::to_string(mScanOptions.failedCount) + " out of " + std::to_string(mScanOptions.position) +
                  " failed.",
              true);
  mScanIndex.clear();
  mProgressBar->hide();
  mStopButton->hide();
}

// A record counts as usable only when it is converted, its result is exactly "OK" and it carries a
// FixtureClass; every other record goes to onFailed, whose message format each caller chooses.
void AppMainWindow::CollectVxfClasses(const std::vector<kel::VxfImportRecord>& records,
                                      utl::InterfaceArray<kel::IFixtureClass>& upload,
                                      const std::function<void(const kel::VxfImportRecord&)>& onFailed) {
  for (const kel::VxfImportRecord& record : records) {
    auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(record.fixtureClass.get());
    if (record.converted && record.result == "OK" && fixtureClass != nullptr) {
      // A class whose manufacturer is refused is left out without a message.
      if (!EnsureManufacturerKnown(fixtureClass)) continue;
      // A fixture the cloud holds already (the VXF file's identifier is its GUID) is sent as an
      // update of it: an add would be refused.
      if (mLibrary->ActiveDatabaseHasGuid(fixtureClass->guid))
        fixtureClass->GetOriginalData()->cloudUpdate = true;
      upload.Add(fixtureClass);
    } else {
      onFailed(record);
    }
  }
}

// Adds text only for results that contain kVxfColourNotFound, and is empty otherwise. For example,
// with such a result, no reason and no colour-map error, it returns ` ("a.vxf")`.
std::string AppMainWindow::VxfColourReason(const QString& file, const kel::VxfImportRecord& record) const {
  if (record.result.find(kel::kVxfColourNotFound) == std::string::npos) return {};
  std::string reason = " (\"" + file.toStdString() + "\"";
  if (!record.reason.empty()) reason += ": " + record.reason;
  if (!mColourMapError.empty())
    reason += "; no colour map was found: it is read from " + ColourMapPath().toStdString() + " (" +
              mColourMapError + ")";
  return reason + ")";
}

// Failures are joined into one message, such as "VXF Error: r1, r2", and the usable classes are
// still uploaded.
void AppMainWindow::OnCmUploadVxf() {
  if (!CloudCommandReady(IsPrivilegedUser())) return;
  const QString path = ChooseFixtureFile(this, tr("Import VXF"), tr("VXF Files (*.vxf)"));
  if (path.isEmpty()) return;
  std::vector<kel::VxfImportRecord> records;
  if (!kel::ImportVxfFile(path, records)) {
    ReportError("VXF, unable to process the file", true);
    return;
  }
  utl::InterfaceArray<kel::IFixtureClass> upload;
  std::string errors;
  CollectVxfClasses(records, upload, [&](const kel::VxfImportRecord& record) {
    errors += (errors.empty() ? "VXF Error: " : ", ") + record.result + VxfColourReason(path, record);
  });
  if (!errors.empty()) ReportError(errors, true);
  if (upload.Count() != 0 && !CloudClient()->UploadFixtures(upload)) ReportError("VXF, unable to upload to cloud", false);
}

// Searches subfolders as well. The usable classes of every file go up in one upload, each failed
// record is reported with its file name, and a file that cannot be read is reported and skipped.
void AppMainWindow::OnCmUploadVxfDir() {
  if (!CloudCommandReady(IsPrivilegedUser())) return;
  const QString folder = ChooseFixtureFolder(this, tr("Import VXF Directory"));
  if (folder.isEmpty()) return;
  utl::InterfaceArray<kel::IFixtureClass> upload;
  QDirIterator files(folder, {QStringLiteral("*.vxf")}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QFileInfo file(files.next());
    const std::string quoted = "VXF, unable to process \"" + file.fileName().toStdString() + "\"";
    std::vector<kel::VxfImportRecord> records;
    if (!kel::ImportVxfFile(file.absoluteFilePath(), records)) {
      ReportError(quoted + "\n", true);
      continue;
    }
    CollectVxfClasses(records, upload, [&](const kel::VxfImportRecord& record) {
      ReportError(quoted + " " + record.result + VxfColourReason(file.absoluteFilePath(), record) + "\n", true);
    });
  }
  if (upload.Count() != 0 && !CloudClient()->UploadFixtures(upload)) ReportError("VXF, errors uploading to cloud", false);
}
