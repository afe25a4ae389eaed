#include "app/AppMainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "app/CloudSettingsDialog.h"
#include "app/ConnectionIndicator.h"
#include "app/ManufacturerNameOptions.h"
#include "app/OutputWindow.h"
#include "app/ShellConfig.h"
#include "app/ShellResources.h"
#include "app/SoftwareUpdateDialog.h"
#include "app/StatusMessageElider.h"
#include "app/UpdateChecker.h"
#include "app/Version.h"
#include "base/settings/CloudServers.h"
#include "base/sys/Folders.h"
#include "base/sys/Trace.h"
#include "editor/access/AccessRule.h"
#include "editor/data/Fixture.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/panes/FixtureWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "formats/vxf/VxfColourMap.h"
#include "ui_AppMainWindow.h"

namespace {

constexpr int kStatusMessageMs = 5000;

AppMainWindow::UrlOpener& Opener() {
  static AppMainWindow::UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

QString ProgramFolder() { return QString::fromStdString(sys::GetExecutableFolder()); }

// The window's account and connection steps, for the application log.
void TraceStep(const std::string& text) { gTraceApp.WriteLine(3, text); }

}  // namespace

AppMainWindow::AppMainWindow(std::unique_ptr<ShellLibrary> library, ShellAccountFactory accountFactory)
    : QMainWindow(nullptr),
      mUi(std::make_unique<Ui::AppMainWindow>()),
      mLibrary(library ? std::move(library) : std::make_unique<NullShellLibrary>()),
      mConnectionIndicator(new ConnectionIndicator(this)),
      mStatusLabel(new QLabel(this)),
      mProgressBar(new QProgressBar()),
      mStopButton(new QPushButton(tr("Stop"))) {
  mWorkspaceDock.setWindowTitle(tr("Workspace"));
  mWorkspaceDock.setObjectName(QStringLiteral("WorkspaceDock"));
  mLibraryDock.setWindowTitle(tr("Fixture Library"));
  mLibraryDock.setObjectName(QStringLiteral("FixtureLibraryDock"));
  mStatusDock.setWindowTitle(tr("Status Output"));
  mStatusDock.setObjectName(QStringLiteral("StatusOutputDock"));
  mConnectionIndicator->setObjectName(QStringLiteral("ConnectionIndicator"));
  mStatusLabel->setObjectName(QStringLiteral("StatusLabel"));

  EnsureShellResources();
  setWindowIcon(QIcon(QStringLiteral(":/icon-rigwright.ico")));
  // Start-up goes on without the map; VXF colour filters then cannot be converted, which the upload
  // commands explain. Logged once here.
  if (!kel::VxfColourMap::Load(ColourMapPath(), mColourMapError)) {
    gTraceModule.WriteLine(2, "No VXF colour map at " + ColourMapPath().toStdString() + " (" + mColourMapError +
                                  "): VXF colour filters cannot be converted");
  }

  mUi->setupUi(this);

  // The fixture pane's "Add" manufacturer button asks through the shell's dialog.
  FixtureWidget::SetManufacturerNameChooser(
      [library = mLibrary.get()](QWidget* parent, QComboBox* combo,
                                 const QString& current) -> std::optional<QString> {
        ManufacturerNameOptions dialog(library, parent, combo);
        QString name = current;
        if (!dialog.Edit(name)) return std::nullopt;
        return name;
      });

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("PaneArea"));
  mPaneLayout = new QGridLayout(central);
  mShownPane = new FixtureEditorWidget(central);
  mPaneLayout->addWidget(mShownPane);
  central->setMinimumHeight(FixtureWidgetMinimumSize().height());
  setCentralWidget(central);

  SetUpDocks();
  mWorkspaceActions.BuildActionsRegistry(mWorkspaceTree);
  ConnectActions();

  mServerIndex = GetFixtureCloudServerIndex();

  mProgressBar->setMinimum(0);
  mProgressBar->hide();
  connect(
      mStopButton, &QPushButton::pressed, this, [this] { mStopRequested = true; }, Qt::DirectConnection);
  mStopButton->hide();
  mConnectionIndicator->setMinimumSize(10, 10);
  mConnectionIndicator->setMaximumSize(10, 10);
  // The status widgets move into the library browser's status bar when it is built at the first
  // cloud connection, and the window's own bar is hidden then. Until that, they stand in the
  // window's own bar, so that "Not connected" can be seen while nobody is signed in.
  statusBar()->addWidget(mConnectionIndicator);
  statusBar()->addWidget(mStatusLabel);

  mPrivilegedAccounts = rw::app::PrivilegedAccounts();
  mAccount = accountFactory ? accountFactory() : nullptr;
  if (!mAccount) mAccount = std::make_unique<NullShellAccount>();
  connect(this, &AppMainWindow::ProfileLogin, this, &AppMainWindow::OnProfileLogin, Qt::QueuedConnection);
  // The account client is destroyed first in the destructor and runs no completion after that,
  // so the completions may hold the window.
  mAccount->RequestUserDetails([this](const std::string& email, bool verified) {
    if (email.empty()) {
      SignIn();
      return;
    }
    mIdentityVerified = verified;
    emit ProfileLogin(QString::fromStdString(email));
  });

  mUpdateChecker = std::make_unique<UpdateChecker>();
  mUi->mActionUpdateAvailable->setVisible(false);
  connect(mUpdateChecker.get(), &UpdateChecker::updateAvailable, mUi->mActionUpdateAvailable,
          &QAction::setVisible);
  QTimer::singleShot(100, mUpdateChecker.get(), &UpdateChecker::CheckForUpdate);
  mUpdateDialog = new SoftwareUpdateDialog(mUpdateChecker.get(), this);
  connect(mUi->mActionUpdateAvailable, &QAction::triggered, mUpdateDialog, &QWidget::show);

  UpdateConnectionStatus();
}

AppMainWindow::~AppMainWindow() {
  FixtureWidget::SetManufacturerNameChooser(nullptr);
  // The account client first, so that no completion reaches a half-destroyed window.
  mAccount.reset();
  // The tree goes with its dock before the window's base: its selection changes reach no pane.
  disconnect(mWorkspaceTree->selectionModel(), nullptr, this, nullptr);
  delete mUpdateDialog;
  mUpdateChecker.reset();
  ReclaimStatusWidgets();
  delete mProgressBar;
  delete mStopButton;
}

void AppMainWindow::SetUpDocks() {
  mWorkspaceDock.setFeatures(QDockWidget::NoDockWidgetFeatures);
  mWorkspaceDock.setAllowedAreas(Qt::LeftDockWidgetArea);
  mWorkspaceTree = new WorkspaceTree(this, mLibrary.get());
  mWorkspaceTree->setObjectName(QStringLiteral("WorkspaceTree"));
  mWorkspaceTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mWorkspaceTree, &QWidget::customContextMenuRequested, this, &AppMainWindow::OnRightClickTreeNode);
  mWorkspaceTree->installEventFilter(this);
  // Every file or payload the tree refuses (open, drop) is told to the user with its reason.
  connect(mWorkspaceTree->Model(), &TreeWorkSpaceModel::FixtureRefused, this,
          [this](const QString& message) { ReportError(message.toStdString(), true); });
  mWorkspaceDock.setWidget(mWorkspaceTree);

  mStatusDock.hide();
  addDockWidget(Qt::LeftDockWidgetArea, &mWorkspaceDock);
  mStatusDock.setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
  mStatusDock.setAllowedAreas(Qt::BottomDockWidgetArea);
  mOutputWindow = new OutputWindow(&mStatusDock);
  mStatusDock.setWidget(mOutputWindow);
  addDockWidget(Qt::BottomDockWidgetArea, &mStatusDock);

  mLibraryDock.hide();
  mLibraryDock.setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
  mLibraryDock.setAllowedAreas(Qt::AllDockWidgetAreas);
  addDockWidget(Qt::BottomDockWidgetArea, &mLibraryDock);
}

void AppMainWindow::ConnectActions() {
  connect(mWorkspaceTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &AppMainWindow::OnSelectionChanged);
  // The report of a VXF file opened or dropped on the tree is shown in the status output.
  connect(mWorkspaceTree->Model(), &TreeWorkSpaceModel::FixtureFileReport, this, [this](const QString& report) {
    mStatusDock.show();
    mOutputWindow->Append(report);
  });
  Ui::AppMainWindow& ui = *mUi;
  connect(ui.mActionNew, &QAction::triggered, this, &AppMainWindow::OnCmNewFixture);
  connect(ui.mActionOpen, &QAction::triggered, this, &AppMainWindow::OnCmOpenFixture);
  connect(ui.mActionSaveAs, &QAction::triggered, this, &AppMainWindow::OnCmSaveAs);
  connect(ui.actionSaveWorkspace, &QAction::triggered, this, &AppMainWindow::OnSaveWorkspace);
  connect(ui.mActionExit, &QAction::triggered, this, &AppMainWindow::OnCmExit);
  connect(ui.mAddNewFixturesFromPublic, &QAction::triggered, this,
          &AppMainWindow::OnAddNewFixturesFromPublic);
  connect(ui.mActionIntegrityTestCloud, &QAction::triggered, this,
          &AppMainWindow::OnCmCloudFixtureIntegrityCheck);
  connect(ui.mCloudSettingsAction, &QAction::triggered, this, &AppMainWindow::OnCmCloudSettings);
  connect(ui.mChangeUserAction, &QAction::triggered, this, &AppMainWindow::OnLogOutAction);
  connect(ui.mViewFixtureLibraryAction, &QAction::triggered, &mLibraryDock, &QWidget::setVisible);
  connect(ui.actionDebugOutput, &QAction::triggered, &mStatusDock, &QWidget::setVisible);
  connect(ui.mTransferToCloud, &QAction::triggered, this, &AppMainWindow::OnCmTransferToCloud);
  connect(ui.mActionRemoveFromCloud, &QAction::triggered, this, &AppMainWindow::OnCmRemoveFromCloud);
  connect(ui.mCheckFixture, &QAction::triggered, this, &AppMainWindow::OnCmFixtureIntegrityCheck);
  connect(ui.mActionSearchSimilar, &QAction::triggered, this, &AppMainWindow::SearchFixtureLibrary);
  connect(ui.mCheckAllFixtures, &QAction::triggered, this, &AppMainWindow::OnCmFixtureIntegrityCheckAll);
  connect(ui.mTransferAllToCloud, &QAction::triggered, this, &AppMainWindow::OnCmTransferAllToCloud);
  connect(ui.mActionUploadVxf, &QAction::triggered, this, &AppMainWindow::OnCmUploadVxf);
  connect(ui.mActionUploadVxfDir, &QAction::triggered, this, &AppMainWindow::OnCmUploadVxfDir);
  connect(ui.mActionUserManual, &QAction::triggered, this, &AppMainWindow::UserManual);
  connect(ui.mActionAbout, &QAction::triggered, this, &AppMainWindow::AboutRigwright);
  // "Import From Library" keeps its shortcut and does nothing; "Update Available" belongs to the
  // update checker.
  addAction(ui.actionImportFromLibrary);

  connect(&mLibraryDock, &QDockWidget::visibilityChanged, ui.mViewFixtureLibraryAction, &QAction::setChecked);
  connect(&mStatusDock, &QDockWidget::visibilityChanged, ui.actionDebugOutput, &QAction::setChecked);
  connect(ui.menuFixtures, &QMenu::aboutToShow, this, &AppMainWindow::CheckMenuItemAvailability);
}

void AppMainWindow::ApplyMenuRules() {
  Ui::AppMainWindow& ui = *mUi;
  const QString server = CurrentFixtureCloudServerName();
  const bool privileged = IsPrivilegedUser();
  ui.mActionIntegrityTestCloud->setText(tr("Integrity Test ") + server + tr(" Cloud"));
  ui.mTransferToCloud->setText(tr("Transfer to ") + server + tr(" Cloud"));
  ui.mTransferAllToCloud->setText(tr("Transfer All to ") + server + tr(" Cloud"));
  ui.mAddNewFixturesFromPublic->setVisible(PublicImportAllowed());
  ui.mActionIntegrityTestCloud->setVisible(privileged);
  ui.mCloudSettingsAction->setVisible(privileged);
  ui.mActionUploadVxf->setVisible(privileged);
  ui.mActionUploadVxfDir->setVisible(privileged);
  const bool transfers = TransfersAllowed();
  ui.mTransferToCloud->setVisible(transfers);
  ui.mTransferAllToCloud->setVisible(transfers);
}

void AppMainWindow::LogMessage(const std::string& text, bool error, bool statusBar) {
  if (error) Beep();
  gTraceModule.WriteLine(error ? 1 : 3, text);
  if (statusBar && mLibraryStatusBar)
    mLibraryStatusBar->showMessage(QString::fromStdString(text), kStatusMessageMs);
  mOutputWindow->Append(text);
}

void AppMainWindow::ReportError(const std::string& text, bool statusBar) {
  LogMessage(text, true, statusBar);
}

void AppMainWindow::UpdateConnectionStatus() {
  mStatusLabel->setText(mUserName.isEmpty() ? tr("Not connected") : mUserName);
  const bool enabled = !mUserName.isEmpty();
  menuBar()->setEnabled(enabled);
  mWorkspaceDock.setEnabled(enabled);
  mLibraryDock.setEnabled(enabled);
}

void AppMainWindow::ReclaimStatusWidgets() {
  for (QWidget* widget : {static_cast<QWidget*>(mProgressBar), static_cast<QWidget*>(mStopButton)}) {
    if (widget != nullptr && widget->parent() != nullptr) {
      widget->hide();
      widget->setParent(nullptr);
    }
  }
  for (QWidget* widget : {static_cast<QWidget*>(mConnectionIndicator), static_cast<QWidget*>(mStatusLabel)}) {
    if (widget != nullptr && widget->parentWidget() != statusBar()) {
      statusBar()->addWidget(widget);
      widget->show();
    }
  }
}

void AppMainWindow::SetLibraryStatusBar(QStatusBar* bar) {
  ReclaimStatusWidgets();
  mLibraryStatusBar = bar;
  if (mStatusElider == nullptr) mStatusElider = new StatusMessageElider(this);
  mStatusElider->Watch(bar);
  if (bar == nullptr) {
    statusBar()->show();
    return;
  }
  // Permanent, so that the timed messages (which hide the bar's normal widgets, the source boxes)
  // leave the connection state in view; from left to right the scan's progress bar and Stop
  // button, the user name and the connection indicator at the right end.
  for (QWidget* widget : {static_cast<QWidget*>(mProgressBar), static_cast<QWidget*>(mStopButton),
                          static_cast<QWidget*>(mStatusLabel), static_cast<QWidget*>(mConnectionIndicator)}) {
    if (widget != nullptr) bar->addPermanentWidget(widget);
  }
  // The browser's status bar has no size grip: keep the indicator off the window's edge.
  bar->setContentsMargins(0, 0, 6, 0);
  statusBar()->hide();
}

QUrl AppMainWindow::UserManualUrl() {
  return QUrl::fromLocalFile(ProgramFolder() + QDir::separator() +
                             QStringLiteral("Rigwright_Studio_Manual.pdf"));
}

QString AppMainWindow::AboutText() {
  const QString terms = rw::app::TermsAddress().toHtmlEscaped();
  const QString licences =
      QUrl::fromLocalFile(ProgramFolder() + QDir::separator() + QStringLiteral("licenses")).toString();
  return QStringLiteral("<p><H3>") + tr("Rigwright Studio") + QStringLiteral("</H3></p>") +
         QStringLiteral("<p>Build: ") + QString::fromStdString(GetVersionString()) +
         QStringLiteral("</p></p>") + QStringLiteral("<p>") + rw::app::AboutNotice().toHtmlEscaped() +
         QStringLiteral("</p></p><p>") +
         tr("The Rigwright Studio application allows for Lumatide users to create their own fixture "
            "personality "
            "files. These files describe the DMX mapping of a lighting fixture.") +
         QStringLiteral("</p><p>") + tr("Terms and conditions available at:") +
         QStringLiteral("<br/><a href='") + terms + QStringLiteral("'>") + terms +
         QStringLiteral("</a></p>") +
         QStringLiteral("<p>This software uses portions of open-source software. See this <a href='") +
         licences.toHtmlEscaped() + QStringLiteral("'>link</a> for details.</p><br/>");
}

void AppMainWindow::SetUrlOpener(UrlOpener opener) {
  Opener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString AppMainWindow::ColourMapPath() { return ProgramFolder() + QStringLiteral("/LTColourMap.bin"); }

void AppMainWindow::UserManual() {
  const QUrl manual = UserManualUrl();
  if (!QFileInfo::exists(manual.toLocalFile())) {
    ReportError("The user manual is not installed: " + manual.toLocalFile().toStdString() + " was not found", true);
    return;
  }
  Opener()(manual);
}

void AppMainWindow::AboutRigwright() { QMessageBox::about(this, tr("About Rigwright Studio"), AboutText()); }

void AppMainWindow::OnCmExit() { close(); }

bool AppMainWindow::SaveWorkspaceReported() {
  if (mWorkspaceTree->SaveWorkspace()) return true;
  const std::string reason = mLibrary->SaveError();
  ReportError("Unable to save the workspace" + (reason.empty() ? std::string() : ": " + reason), false);
  return false;
}

namespace {

// A box with an object name, so that tests find it.
QMessageBox* MakeMessageBox(QMessageBox::Icon icon, const QString& name, const QString& title, const QString& text,
                            QWidget* parent) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

void AppMainWindow::ShowWarning(const QString& name, const QString& title, const QString& text) {
  // The box is centred on the window, where one shown before it still waits for the user: it
  // goes a title bar's height down and to the right of the last of them, so that none hides another.
  QMessageBox* shown = nullptr;
  for (QMessageBox* other : findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
    if (other->isVisible()) shown = other;
  QMessageBox* box = MakeMessageBox(QMessageBox::Warning, name, title, text, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (shown != nullptr) {
    // Placed by its inside, which the shown box's geometry gives exactly: before the box is shown
    // nobody knows how much frame the window manager puts around it. The box fixes its size as it
    // shows.
    const int step = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
    box->setGeometry(QRect(shown->geometry().topLeft() + QPoint(step, step), box->sizeHint()));
  }
  box->open();
}

void AppMainWindow::OnSaveWorkspace() {
  if (SaveWorkspaceReported()) return;
  ShowWarning(QStringLiteral("WorkspaceSaveFailedMessage"), tr("Save Workspace"),
              tr("The workspace could not be saved: %1").arg(QString::fromStdString(mLibrary->SaveError())));
}

bool AppMainWindow::SaveWorkspaceAtExit(bool showMessage) {
  if (SaveWorkspaceReported()) return true;
  if (!showMessage) return false;
  // A failed save leaves the file as it was (saves go through a temporary file): the box says
  // what the file still holds, not that anything was lost, since the session may have changed
  // nothing.
  const QString file = mLibrary->WorkspaceFile();
  QString text = tr("The workspace was not saved: %1").arg(QString::fromStdString(mLibrary->SaveError())) +
                 QLatin1Char('\n');
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    text += tr("\"%1\" is left as it was: changes made to the workspace since it was last written, if any, "
               "are not in it.")
                .arg(file);
  } else {
    text +=
        tr("No workspace file was written: the fixtures of this session's workspace, if any, are not kept.");
  }
  std::unique_ptr<QMessageBox> box(MakeMessageBox(QMessageBox::Critical,
                                                  QStringLiteral("WorkspaceNotSavedMessage"),
                                                  tr("Lumatide Rigwright Studio"), text, nullptr));
  box->exec();
  return false;
}

void AppMainWindow::WarnDataFolder(const QString& text) {
  ReportError(text.toStdString(), false);
  ShowWarning(QStringLiteral("DataFolderMessage"), tr("Data Folder"), text);
}

void AppMainWindow::WarnUnreadableWorkspace() {
  const std::string error = mLibrary->WorkspaceLoadError();
  // Without a library folder there was no file to read: the data folder's own warning says that.
  if (error.empty()) return;
  const QString keptAs = mLibrary->WorkspaceKeptAs();
  QString text = tr("The workspace file could not be read: %1.").arg(QString::fromStdString(error));
  if (!keptAs.isEmpty()) {
    text += QLatin1Char('\n') + tr("It was kept as \"%1\"; this session's workspace is saved as a new workspace.")
                                     .arg(keptAs);
  } else {
    text += QLatin1Char('\n') + tr("It could not be set aside and is kept as it is; this session's workspace "
                                    "cannot be saved.");
  }
  ReportError(text.toStdString(), false);
  ShowWarning(QStringLiteral("UnreadableWorkspaceMessage"), tr("Workspace"), text);
}

void AppMainWindow::SignIn() {
  mAccount->SignIn([this](bool succeeded, const std::string& email) {
    mIdentityVerified = succeeded;
    emit ProfileLogin(succeeded ? QString::fromStdString(email) : QString());
  });
}

void AppMainWindow::OnLogOutAction() {
  TraceStep("Change User: signing out and signing in again");
  mUserName.clear();
  mChangingUser = true;
  UpdateConnectionStatus();
  mAccount->SignOut([this] { SignIn(); });
}

void AppMainWindow::ConnectCloudLibrary() {
  // Only an identity the account service has just confirmed may be privileged: a stored profile
  // used without the service signs in a standard account.
  DecidePrivilegedState(mIdentityVerified ? mUserName.toStdString() : std::string(), mPrivilegedAccounts);
  TraceStep("Cloud library: connecting to " + CurrentFixtureCloudServerName().toStdString() + " at " +
            FixtureCloudServerHostAt(mServerIndex).toStdString());
  OpenCloudLibraries();
  ApplyMenuRules();
  // The fixture menu's entries and the browser's locked rows follow the privileged state.
  mWorkspaceActions.BuildActionsRegistry(mWorkspaceTree);
  RebuildLibraryBrowser();
  if (mLibraryDialog != nullptr) mLibraryDock.show();
  WatchCloudConnection();
  // The workspace fixtures are checked against the newly connected library.
  OnCmFixtureIntegrityCheckAll();
}

void AppMainWindow::OnCmCloudSettings() {
  // The menu entry is hidden for other accounts; the command checks again.
  if (!IsPrivilegedUser()) {
    ReportError(kNotAvailable, true);
    return;
  }
  CloudSettingsDialog dialog(mServerIndex);
  if (dialog.exec() != QDialog::Accepted) return;
  // No choice (a stored index outside the three servers checks none) means the default server.
  int index = dialog.CheckedId();
  if (index < 0 || index > 2) index = kPublicServer;
  SetFixtureCloudServerIndex(index);
  mServerIndex = index;
  ConnectCloudLibrary();
}

void AppMainWindow::OnProfileLogin(QString userName) {
  if (userName.isEmpty()) {
    TraceStep("Sign-in: failed; the program ends with exit code 1");
    QMessageBox box(QMessageBox::Critical, tr("Velmora Profile"),
                    tr("Unable to login, the application will now exit"), QMessageBox::Ok);
    box.exec();
    // The process ends at once, without the shut-down steps; after "Change User" the workspace of
    // the session is saved first so that its changes are not lost.
    if (mChangingUser) {
      TraceStep("Sign-in: saving the workspace before the program ends");
      OnSaveWorkspace();
    }
    std::_Exit(1);
  }
  mChangingUser = false;
  mUserName = userName;
  ConnectCloudLibrary();
  UpdateConnectionStatus();
  TraceStep("Sign-in: signed in as " + userName.toStdString());
}

void AppMainWindow::CheckMenuItemAvailability() {
  // A standard account is not offered "Remove from Cloud" for a fixture another user owns.
  // The owner is the one recorded in the cloud copy when the cloud holds the fixture.
  const FixtureNode* node = GetSelectedFixtureNode(true);
  bool othersFixture = false;
  if (node != nullptr && node->GetFixture() != nullptr) {
    const Fe::Fixture& fixture = *node->GetFixture();
    const bool inCloud = mLibrary->ActiveDatabaseHasGuid(fixture.GetGuid());
    const std::string owner = inCloud ? CloudOwner(fixture.GetGuid()) : fixture.GetUserName();
    othersFixture = QString::fromStdString(owner) != mUserName;
  }
  mUi->mActionRemoveFromCloud->setVisible(!(othersFixture && IsStandardUser()));
}

void AppMainWindow::Beep() { QApplication::beep(); }

void AppMainWindow::dragEnterEvent(QDragEnterEvent*) {}
void AppMainWindow::dropEvent(QDropEvent*) {}

// The cloud connection and the cloud commands are in CloudCommands.cpp; the fixture file,
// workspace and editor commands in FixtureCommands.cpp.
