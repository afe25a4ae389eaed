// AppMainWindow: the program's one top-level window. It owns the workspace tree, the editor pane
// area, the "Workspace", "Fixture Library" and "Status Output" docks, the menus and their actions,
// the status widgets and the account client, and it is the message sink (kel::MessageLog) through
// which the library, the cloud client and the window's commands report to the user.
#pragma once

#include <QDockWidget>
#include <QItemSelection>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/CloudIntegrityCheckDialog.h"
#include "app/ConnectionIndicator.h"
#include "app/FixtureFileDialogs.h"
#include "app/FixtureLibraryDialog.h"
#include "app/ShellAccount.h"
#include "app/ShellLibrary.h"
#include "base/util/COMArray.h"
#include "editor/actions/WorkSpaceActions.h"
#include "editor/panes/ChildViewType.h"
#include "library/MessageLog.h"

class FixtureEditorWidget;
class FixtureNode;
class SoftwareUpdateDialog;
class StatusMessageElider;
class UpdateChecker;
class OutputWindow;
class QGridLayout;
class QStatusBar;
class QTimer;
class WorkspaceTree;

namespace kel {
class CloudDB;
class FixtureClass;
struct IFixtureClass;
struct VxfImportRecord;
}

namespace Ui {
class AppMainWindow;
}

class AppMainWindow : public QMainWindow, public kel::MessageLog {
  Q_OBJECT

 public:
  // Opens an address with the desktop's handler; replaceable so tests open nothing.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // Null library or account factory: the in-memory library and an account that never signs in.
  explicit AppMainWindow(std::unique_ptr<ShellLibrary> library = nullptr,
                         ShellAccountFactory accountFactory = {});
  ~AppMainWindow() override;

  // The sink: an error beeps and is traced at ERROR level in "module", other text at INFO; with
  // statusBar the text shows for five seconds in the library browser's status bar (when one
  // exists); the text is always appended to the status output.
  void LogMessage(const std::string& text, bool error, bool statusBar) override;
  // LogMessage with the error flag set.
  void ReportError(const std::string& text, bool statusBar);
  // The status label shows the user name or "Not connected"; without a user the menu bar, the
  // workspace dock and the library dock are disabled.
  void UpdateConnectionStatus();

  // The library browser's status bar, which holds the window's status widgets and shows the
  // status-bar messages; set by the library browser when it is (re)built, and set to the new one
  // (or null) before an old one is destroyed: the widgets are taken back first. Null: the widgets
  // stand in the window's own status bar.
  void SetLibraryStatusBar(QStatusBar* statusBar);

  // "file:///" + the program's folder + "/Rigwright_Studio_Manual.pdf".
  static QUrl UserManualUrl();
  // Where the VXF colour map is read from: the program's folder + "/LTColourMap.bin".
  static QString ColourMapPath();
  // Why the colour map could not be read at start; empty when it was read.
  const std::string& ColourMapError() const { return mColourMapError; }

  // Tells the user, in a window-modal box that does not wait ("DataFolderMessage"), and in the
  // status output, that the data folder cannot be written or its lock cannot be made: the text
  // names it, says why and what follows.
  void WarnDataFolder(const QString& text);
  // Tells the user, in a window-modal box that does not wait ("UnreadableWorkspaceMessage"), that
  // the workspace file could not be read at start, where it was kept and whether this session's
  // workspace can be saved. Nothing when the workspace was read.
  void WarnUnreadableWorkspace();
  // The workspace save at exit. A failure is reported and, with showMessage, shown in a box
  // ("WorkspaceNotSavedMessage") that waits for the user. False when the workspace was not saved.
  bool SaveWorkspaceAtExit(bool showMessage);
  // The rich text of the About box.
  static QString AboutText();
  static void SetUrlOpener(UrlOpener opener);

  // The file choosers of the fixture commands; empty members restore the real dialogs.
  static void SetFileDialogs(FixtureFileDialogs dialogs);

  // The first fixture node met walking up from the first selected row; none reports "Please
  // select fixture" unless quiet.
  FixtureNode* GetSelectedFixtureNode(bool quiet);
  // An open-file chooser starting in "fixtureFilePath" (else the current folder); a chosen file's
  // folder is remembered there. A null text when nothing was chosen.
  QString ChooseFixtureFile(QWidget* parent, const QString& caption, const QString& filter);
  // A folder chooser starting in "fixtureFilePath"; the chosen folder is remembered there.
  QString ChooseFixtureFolder(QWidget* parent, const QString& caption);
  // Puts the pane into the central area; the old pane is deleted once control returns to the
  // event loop (it may be the sender of the request that replaces it).
  void ReplaceEditorPane(FixtureEditorWidget* pane);
  FixtureEditorWidget* ShownPane() const { return mShownPane; }
  WorkSpaceActions& WorkspaceActions() { return mWorkspaceActions; }
  // The library browser in the "Fixture Library" dock; null before the first cloud connection.
  FixtureLibraryDialog* LibraryBrowser() const { return mLibraryDialog; }

  OutputWindow* Output() const { return mOutputWindow; }
  WorkspaceTree* Tree() const { return mWorkspaceTree; }
  ShellLibrary* Library() const { return mLibrary.get(); }
  const QString& UserName() const { return mUserName; }

 signals:
  void ProfileLogin(QString userName);

 public slots:
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnChildViewSelected(ChildViewType type, int index);
  void OnGoToParent(int level);
  void OnCmNewFixture();
  void OnCmOpenFixture();
  void OnCmSaveAs();
  void OnCmExit();
  void OnAddNewFixturesFromPublic();
  void OnCmTransferToCloud();
  void OnCmRemoveFromCloud();
  void OnCmTransferAllToCloud();
  void OnCmUploadVxf();
  void OnCmUploadVxfDir();
  void OnCmFixtureIntegrityCheck();
  void OnCmFixtureIntegrityCheckAll();
  void OnCmCloudFixtureIntegrityCheck();
  void OnCmCloudSettings();
  void OnLogOutAction();
  void OnRightClickTreeNode(QPoint point);
  // Writes the workspace through the library; a failure is reported and shown in a box
  // ("WorkspaceSaveFailedMessage").
  void OnSaveWorkspace();
  void OnClickedFixtureLibraryFixture(kel::FixtureClass* fixtureClass);
  void SearchFixtureLibrary();
  void OnProfileLogin(QString userName);
  void UserManual();
  void AboutRigwright();
  void CheckCurrentFixtureIntegrity();
  void CheckMenuItemAvailability();

 protected:
  // Sounds the system beep; tests count it.
  virtual void Beep();
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetUpDocks();
  void ConnectActions();
  // Retitles the cloud entries with the active server's name and applies the privileged-only
  // and server rules to the Cloud and Fixtures menus.
  void ApplyMenuRules();
  // Starts the browser sign-in; its answer arrives through ProfileLogin.
  void SignIn();
  // Connects the active server for the signed-in account: decides the privileged state, opens the
  // server libraries and starts the cloud client, applies the menu rules and rebuilds the browser.
  void ConnectCloudLibrary();
  // Opens the active server's library and, while another server is active, the production
  // library (downloading a missing database first), hands the cloud client the window as its
  // message sink and starts synchronisation. Nothing without a library root.
  void OpenCloudLibraries();
  // Opens one server's library; a database that will not open is reported, moved aside and
  // downloaded once more. False when it still cannot be opened.
  bool OpenServerLibrary(const QString& host, bool production, const QString& user, const QString& password);
  // Fetches the server's database with a modal box while its local file is missing. A download
  // that ends without a file is reported, and shown in a box that does not wait
  // ("LibraryDownloadFailedMessage") in the progress box's place.
  void DownloadFixtureLibrary(const QString& host);
  // Shows the text in a window-modal warning box named `name` that does not wait for the user and
  // deletes itself when closed: for a failure the user must see, as the status output is usually
  // hidden. A box shown while another still waits is placed a title bar's height down and to the
  // right of the last such box, so that it does not hide it.
  void ShowWarning(const QString& name, const QString& title, const QString& text);
  // Connects the cloud client's connection watch to the connection indicator, and the library
  // changes of both cloud clients' synchronisation to the library browser, which follows them.
  void WatchCloudConnection();
  kel::CloudDB* CloudClient() const;
  // Both transfer commands: a privileged account, or any account while the active server is not
  // the production server.
  bool TransfersAllowed() const;
  // "Add New Fixtures From Public": a privileged account while the active server is not the public
  // server.
  bool PublicImportAllowed() const;
  // The slot-side checks of a cloud command: the account may run it, a cloud client is connected
  // and no upload or remove runs; each refusal is reported with its reason.
  bool CloudCommandReady(bool allowed);
  // What a command that the account may not run reports.
  static constexpr const char* kNotAvailable = "This cloud command is not available to this account";
  // What a cloud command reports while a remove waits for the server's answer.
  static constexpr const char* kRemoveRunning = "A remove from the cloud is still waiting for the server's answer";
  bool PrepareFixtureForCloud(FixtureNode* node, utl::InterfaceArray<kel::IFixtureClass>& upload);
  bool EnsureManufacturerKnown(kel::FixtureClass* fixtureClass);
  // Adds each converted class whose manufacturer is known or accepted to the upload; calls
  // onFailed with each record that gave no class.
  void CollectVxfClasses(const std::vector<kel::VxfImportRecord>& records,
                         utl::InterfaceArray<kel::IFixtureClass>& upload,
                         const std::function<void(const kel::VxfImportRecord&)>& onFailed);
  // The owner recorded in the active server's copy of the fixture; empty when it has none.
  std::string CloudOwner(const sys::ClassId& guid) const;
  // Writes the workspace; false, with the failure reported, when it was not written.
  bool SaveWorkspaceReported();
  // Ends a running cloud integrity scan with its summary and hides its progress bar and Stop.
  void FinishCloudScan();
  // The reason added to a VXF result that names a filter the colour map does not hold.
  std::string VxfColourReason(const QString& file, const kel::VxfImportRecord& record) const;
  // Takes the status widgets back from the library browser's status bar into the window's own.
  void ReclaimStatusWidgets();
  // Selects the index alone (clear and select), which shows its pane.
  void SelectTreeIndex(const QModelIndex& index);
  // Builds a new library browser into the "Fixture Library" dock (when the library has one) and
  // moves the status widgets into its status bar; the old browser is deleted.
  void RebuildLibraryBrowser();

  std::unique_ptr<Ui::AppMainWindow> mUi;
  OutputWindow* mOutputWindow = nullptr;
  WorkspaceTree* mWorkspaceTree = nullptr;
  std::unique_ptr<ShellLibrary> mLibrary;
  std::set<std::string> mPrivilegedAccounts;
  QString mUserName;
  int mServerIndex = 1;
  int mNewFixtureCounter = 0;
  // The status widgets: held by QPointer because the library browser's status bar holds them
  // while it exists.
  QPointer<ConnectionIndicator> mConnectionIndicator;
  QPointer<QLabel> mStatusLabel;
  QPointer<QProgressBar> mProgressBar;
  QPointer<QPushButton> mStopButton;
  bool mStopRequested = false;
  QDockWidget mWorkspaceDock;
  QDockWidget mLibraryDock;
  QDockWidget mStatusDock;
  FixtureEditorWidget* mShownPane = nullptr;
  QGridLayout* mPaneLayout = nullptr;
  std::unique_ptr<ShellAccount> mAccount;
  // Written by the account completions just before ProfileLogin is emitted, read by its slot:
  // whether the service has just confirmed the identity being signed in.
  std::atomic<bool> mIdentityVerified = false;
  // Set by "Change User" until the new sign-in's answer arrives.
  bool mChangingUser = false;
  std::map<QString, QString> mManufacturerRenames;
  WorkSpaceActions mWorkspaceActions;
  QPointer<FixtureLibraryDialog> mLibraryDialog;
  QPointer<QStatusBar> mLibraryStatusBar;
  // Fits the timed messages of the library browser's bar beside the status widgets.
  StatusMessageElider* mStatusElider = nullptr;
  SoftwareUpdateDialog* mUpdateDialog = nullptr;
  std::unique_ptr<UpdateChecker> mUpdateChecker;
  // The cloud integrity scan: its timer (made at first use), the index rows taken at its start,
  // whether it runs, and the options, kept so the dialog shows the last answers.
  std::unique_ptr<QTimer> mScanTimer;
  kel::FixtureIndexList mScanIndex;
  bool mScanRunning = false;
  IntegrityScanOptions mScanOptions;
  std::string mColourMapError;
};
