// The main window: its form, docks and enabling rules, the message sink and sign-in state,
// driven by object name on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <limits>
#include <sstream>

#include "AppTestSupport.h"
#include "TestWindow.h"
#include "app/AppMainWindow.h"
#include "app/OutputWindow.h"
#include "base/settings/CloudServers.h"
#include "base/sys/Folders.h"
#include "base/sys/Trace.h"
#include "editor/access/AccessRule.h"

namespace {

using rwtest::TestWindow;

// An account client that answers at once: the stored user's e-mail (empty: none stored), and
// sign-ins from a list of outcomes (an empty e-mail is a failed sign-in).
class ScriptedAccount : public ShellAccount {
 public:
  // The counter lives outside the account, so every account made by one factory keeps counting
  // from where the previous one stopped.
  ScriptedAccount(std::string stored, std::vector<std::string> signIns, int* signInCount)
      : mStored(std::move(stored)), mSignIns(std::move(signIns)), mSignInCount(signInCount) {}
  // Answers synchronously and always with success; an empty stored e-mail means no user is stored.
  void RequestUserDetails(UserDetailsCompletion completion) override { completion(mStored, true); }
  // The counter picks the outcome; past the list's end the e-mail is empty and the sign-in fails.
  // With two entries, the first call gets entry 0, the second entry 1, and any third call fails.
  void SignIn(SignInCompletion completion) override {
    const std::string email =
        *mSignInCount < static_cast<int>(mSignIns.size()) ? mSignIns[*mSignInCount] : "";
    ++*mSignInCount;
    completion(!email.empty(), email);
  }
  void SignOut(std::function<void()> done) override { done(); }

 private:
  std::string mStored;
  std::vector<std::string> mSignIns;
  int* mSignInCount;
};

// The lambda copies the e-mail and the list by value. Without a counter, all such factories share
// one static count; with an empty list, or a list of one empty e-mail, every sign-in still fails
// whatever that count is.
ShellAccountFactory SignsIn(const std::string& stored, std::vector<std::string> signIns = {},
                            int* signInCount = nullptr) {
  static int unused = 0;
  int* count = signInCount != nullptr ? signInCount : &unused;
  return [=] { return std::make_unique<ScriptedAccount>(stored, signIns, count); };
}

QAction* Action(QWidget& window, const char* name) {
  // Looks for the action by object name anywhere under the window.
  auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
  EXPECT_NE(action, nullptr) << name;
  return action;
}

// The entries of a menu: object names, "|" for a separator.
QStringList Entries(QWidget& window, const char* menu) {
  QStringList entries;
  // The menu is found by its object name, not by its title.
  for (QAction* action : window.findChild<QMenu*>(QString::fromLatin1(menu))->actions()) {
    entries << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
  }
  return entries;
}

// The application log of this test process, with tracing started once as the program does.
std::string ReadAppLog() {
  // The folder path is built from the company and program names that SetUpTestSuite gives the
  // trace system; the whole file is read as text.
  std::ifstream file(sys::GetAppDataFolder() + "VelmoraCo/Rigwright/Logs/AppLog.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A paint device that keeps the texts painted on it, in order, and draws nothing else.
class TextRecorder : public QPaintDevice {
 public:
  // Only a reference is kept, so the widget must outlive the recorder.
  explicit TextRecorder(const QWidget& like) : mLike(like) {}
  // paintEngine is const, which is why the engine member is mutable.
  QPaintEngine* paintEngine() const override { return &mEngine; }
  const QStringList& Texts() const { return mEngine.texts; }

 protected:
  // Reports the widget's own size and logical DPI, so text laid out on this device gets the same
  // metrics and the same elision as on screen.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return mLike.width();
      case PdmHeight:
        return mLike.height();
      case PdmWidthMM:
        return mLike.widthMM();
      case PdmHeightMM:
        return mLike.heightMM();
      case PdmDpiX:
      case PdmPhysicalDpiX:
        return mLike.logicalDpiX();
      case PdmDpiY:
      case PdmPhysicalDpiY:
        return mLike.logicalDpiY();
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return std::numeric_limits<int>::max();
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // Derived from devicePixelRatioFScale with a device pixel ratio of 1.
        return static_cast<int>(devicePixelRatioFScale());
    }
    // Reached for any metric the switch does not list.
    return 0;
  }

 private:
  struct Engine : QPaintEngine {
    // Claims every feature, so the painter sends its calls straight to this engine instead of
    // emulating them through others.
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    // The only call that records anything; every other drawing call is dropped.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
    QStringList texts;
  };
  const QWidget& mLike;
  mutable Engine mEngine;
};

class MainWindowTest : public testing::Test {
 protected:
  // Runs once for the suite, before any window exists, so the log lines of later tests land in the
  // file ReadAppLog reads.
  static void SetUpTestSuite() {
    SetTraceAppName("Rigwright");
    SetTraceCompanyName("VelmoraCo");
    SetTraceAppLogEnabled(true);
    SetTraceBootLogEnabled(true);
    InitTraceSystem();
  }
  void SetUp() override { rwtest::EnsureShellApplication(); }
};

TEST_F(MainWindowTest, FormHasTheTitleSizeMenusAndShortcuts) {
  TestWindow window;
  EXPECT_EQ(window.objectName(), "AppMainWindow");
  EXPECT_EQ(window.windowTitle(), "Lumatide Rigwright Studio");
  EXPECT_EQ(window.size(), QSize(800, 600));
  QStringList menus;
  for (QAction* action : window.menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, QStringList({"File", "Cloud", "View", "Fixtures", "Help"}));
  EXPECT_EQ(Entries(window, "menuFile"), QStringList({"mActionNew", "mActionOpen", "mActionSaveAs", "|",
                                                      "actionSaveWorkspace", "|", "mActionExit"}));
  EXPECT_EQ(Entries(window, "menuCloud"),
            QStringList({"|", "mAddNewFixturesFromPublic", "|", "mActionIntegrityTestCloud", "|",
                         "mCloudSettingsAction", "mChangeUserAction"}));
  EXPECT_EQ(Entries(window, "menuView"), QStringList({"mViewFixtureLibraryAction", "actionDebugOutput"}));
  EXPECT_EQ(Entries(window, "menuFixtures"),
            QStringList({"mTransferToCloud", "mActionRemoveFromCloud", "mCheckFixture",
                         "mActionSearchSimilar", "|", "mCheckAllFixtures", "mTransferAllToCloud", "|",
                         "mActionUploadVxf", "mActionUploadVxfDir"}));
  EXPECT_EQ(Entries(window, "menuHelp"),
            QStringList({"mActionUserManual", "mActionAbout", "mActionUpdateAvailable"}));
  // Counts every action whose object name starts with "m" and a capital letter, or with "action",
  // including ones that appear in no menu.
  EXPECT_EQ(window.findChildren<QAction*>(QRegularExpression("^(m[A-Z]|action)")).size(), 23);

  // An empty shortcut means the action has none; texts are compared exactly, including the
  // trailing space of "Check Fixture ".
  const struct {
    const char* name;
    const char* text;
    const char* shortcut;
  } table[] = {
      {"mActionNew", "New Fixture", "Ctrl+N"},
      {"mActionOpen", "Open Fixture...", "Ctrl+O"},
      {"mActionSaveAs", "Save Fixture As...", "Ctrl+S"},
      {"actionSaveWorkspace", "Save Workspace", "Ctrl+Shift+S"},
      {"mActionExit", "Exit", ""},
      {"mChangeUserAction", "Change User", ""},
      {"mCheckFixture", "Check Fixture ", ""},
      {"mActionAbout", "About Rigwright Studio", ""},
      {"actionImportFromLibrary", "Import From Library", "Ctrl+Shift+O"},
  };
  for (const auto& row : table) {
    QAction* action = Action(window, row.name);
    EXPECT_EQ(action->text(), row.text) << row.name;
    EXPECT_EQ(action->shortcut().toString(), row.shortcut) << row.name;
  }
  EXPECT_EQ(Action(window, "mActionExit")->menuRole(), QAction::QuitRole);
  EXPECT_EQ(Action(window, "mActionAbout")->menuRole(), QAction::NoRole);
  EXPECT_EQ(Action(window, "mTransferToCloud")->toolTip(), "Transfer to Cloud");
}

TEST_F(MainWindowTest, StartsDisabledWithDocksHiddenUntilSomeoneSignsIn) {
  // No account factory is given, so no one signs in and the window keeps its signed-out state.
  TestWindow window;
  window.show();
  auto* label = window.findChild<QLabel*>("StatusLabel");
  EXPECT_EQ(label->text(), "Not connected");
  EXPECT_FALSE(window.menuBar()->isEnabled());
  auto* workspace = window.findChild<QDockWidget*>("WorkspaceDock");
  auto* library = window.findChild<QDockWidget*>("FixtureLibraryDock");
  auto* status = window.findChild<QDockWidget*>("StatusOutputDock");
  EXPECT_EQ(workspace->windowTitle(), "Workspace");
  EXPECT_EQ(library->windowTitle(), "Fixture Library");
  EXPECT_EQ(status->windowTitle(), "Status Output");
  EXPECT_FALSE(workspace->isEnabled());
  EXPECT_FALSE(library->isEnabled());
  EXPECT_TRUE(workspace->isVisible());
  EXPECT_EQ(workspace->features(), QDockWidget::NoDockWidgetFeatures);
  EXPECT_EQ(window.dockWidgetArea(workspace), Qt::LeftDockWidgetArea);
  EXPECT_EQ(status->allowedAreas(), Qt::BottomDockWidgetArea);
  EXPECT_FALSE(library->isVisible());
  EXPECT_FALSE(status->isVisible());
  EXPECT_TRUE(
      Action(window, "mViewFixtureLibraryAction")->isChecked());  // checked although its dock is hidden
  EXPECT_FALSE(Action(window, "actionDebugOutput")->isChecked());
  EXPECT_FALSE(Action(window, "mCheckAllFixtures")->isVisible());
  EXPECT_FALSE(Action(window, "mActionUpdateAvailable")->isVisible());
  // Until the library browser takes them, the status widgets stand in the window's own bar.
  EXPECT_TRUE(window.statusBar()->isVisible());
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->parentWidget(), window.statusBar());

  // The View entries follow the docks.
  Action(window, "actionDebugOutput")->trigger();
  EXPECT_TRUE(status->isVisible());
  EXPECT_TRUE(Action(window, "actionDebugOutput")->isChecked());
  status->close();
  EXPECT_FALSE(Action(window, "actionDebugOutput")->isChecked());
  // Showing and then hiding the library dock unchecks its entry, so the earlier checked state was
  // only the starting value.
  library->show();
  library->hide();
  EXPECT_FALSE(Action(window, "mViewFixtureLibraryAction")->isChecked());
}

TEST_F(MainWindowTest, SignInEnablesTheWindowAndAppliesTheAccessRule) {
  // admin@rigwright.invalid is on the development configuration's privileged list.
  const struct {
    const char* user;
    bool privileged;
  } cases[] = {
      {"admin@rigwright.invalid", true}, {"Admin@rigwright.invalid", false}, {"user@example.com", false}};
  for (const auto& c : cases) {
    TestWindow window(nullptr, SignsIn(c.user));
    EXPECT_EQ(window.findChild<QLabel*>("StatusLabel")->text(), "Not connected");  // the answer is queued
    // qWaitFor processes events while it polls, which lets the queued account answer arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return window.findChild<QLabel*>("StatusLabel")->text() == QString(c.user);
    })) << window.findChild<QLabel*>("StatusLabel")->text().toStdString();
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(window.findChild<QDockWidget*>("WorkspaceDock")->isEnabled());
    // Privilege is read from global state set by the sign-in, not from the window.
    EXPECT_EQ(IsPrivilegedUser(), c.privileged) << c.user;
    EXPECT_EQ(Action(window, "mActionUploadVxf")->isVisible(), c.privileged) << c.user;
    EXPECT_EQ(Action(window, "mCloudSettingsAction")->isVisible(), c.privileged) << c.user;
    // The default server is "Public": transfers are offered to everyone, new public fixtures to nobody.
    EXPECT_TRUE(Action(window, "mTransferToCloud")->isVisible());
    EXPECT_FALSE(Action(window, "mAddNewFixturesFromPublic")->isVisible());
    EXPECT_EQ(Action(window, "mTransferAllToCloud")->text(), "Transfer All to Public Cloud");
    EXPECT_EQ(Action(window, "mActionIntegrityTestCloud")->text(), "Integrity Test Public Cloud");
  }
}

TEST_F(MainWindowTest, TheCloudEntriesFollowTheAccountAndTheActiveServer) {
  // Names indexed by server number; they appear in the entry texts checked below.
  const char* const servers[] = {"Production", "Public", "Dev"};
  const struct {
    const char* user;
    int server;
    bool addFromPublic;
    bool transfers;
  } cases[] = {
      {"admin@rigwright.invalid", 0, true, true},  {"admin@rigwright.invalid", 1, false, true},
      {"admin@rigwright.invalid", 2, true, true},  {"user@example.com", 0, false, false},
      {"user@example.com", 1, false, true},        {"user@example.com", 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " on " + servers[c.server]);
    SetFixtureCloudServerIndex(c.server);
    TestWindow window(nullptr, SignsIn(c.user));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.UserName() == QString(c.user); }));
    const bool privileged = IsPrivilegedUser();
    // In this table the privileged user is the one whose address starts with 'a'.
    EXPECT_EQ(privileged, c.user[0] == 'a');
    for (const char* name : {"mActionIntegrityTestCloud", "mActionUploadVxf", "mActionUploadVxfDir", "mCloudSettingsAction"})
      EXPECT_EQ(Action(window, name)->isVisible(), privileged) << name;
    // Adding from the public server is offered only to privileged users on a server other than 1;
    // transfers are withheld only from unprivileged users on server 0.
    EXPECT_EQ(Action(window, "mAddNewFixturesFromPublic")->isVisible(), c.addFromPublic);
    EXPECT_EQ(Action(window, "mTransferToCloud")->isVisible(), c.transfers);
    EXPECT_EQ(Action(window, "mTransferAllToCloud")->isVisible(), c.transfers);
    EXPECT_EQ(Action(window, "mTransferToCloud")->text(), QString("Transfer to %1 Cloud").arg(servers[c.server]));
    EXPECT_EQ(Action(window, "mActionIntegrityTestCloud")->text(),
              QString("Integrity Test %1 Cloud").arg(servers[c.server]));
    // A hidden command refuses in its slot as well.
    if (!c.transfers) {
      // Called directly, bypassing the hidden menu entry, to check that the slot refuses on its
      // own.
      window.OnCmTransferAllToCloud();
      EXPECT_TRUE(window.Output()->Text().contains("not available to this account"));
    }
  }
  // The server index is a stored setting, so it is set back to 1 for later tests.
  SetFixtureCloudServerIndex(1);
}

TEST_F(MainWindowTest, WithoutStoredDetailsTheBrowserSignInDecidesAndChangeUserSignsInAgain) {
  int signIns = 0;
  // No stored user, so the window signs in through the scripted list, which first yields the first
  // e-mail.
  TestWindow window(nullptr, SignsIn("", {"first@example.com", "second@example.com"}, &signIns));
  auto* label = window.findChild<QLabel*>("StatusLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QString("first@example.com"); }))
      << label->text().toStdString();
  EXPECT_EQ(signIns, 1);

  // "Change User" with an answer still queued: the window is signed out and disabled meanwhile.
  Action(window, "mChangeUserAction")->trigger();
  // Sign-out completes at once, so the window shows the signed-out state before the second sign-in
  // answer arrives.
  EXPECT_EQ(label->text(), "Not connected");
  EXPECT_FALSE(window.menuBar()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QString("second@example.com"); }))
      << label->text().toStdString();
  EXPECT_TRUE(window.menuBar()->isEnabled());
  EXPECT_EQ(signIns, 2);
}

TEST_F(MainWindowTest, FailedSignInEndsTheProgramWithStatusOne) {
  // The body runs in a child process, where the failed sign-in must end the program with status 1.
  EXPECT_EXIT(
      {
        // Closes the message box once it is up.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
          if (QWidget* box = QApplication::activeModalWidget()) {
            if (box->windowTitle() == "Velmora Profile") box->close();
          }
        });
        closer.start(10);
        TestWindow window(nullptr, SignsIn("", {""}));
        QTest::qWait(5000);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
}

TEST_F(MainWindowTest, ChangeActiveServerStoresTheChoiceAndReappliesTheRules) {
  {
    // The command is for privileged accounts only, also when called without its menu entry.
    TestWindow window(nullptr, SignsIn("user@example.com"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.UserName() == QString("user@example.com"); }));
    window.OnCmCloudSettings();
    // The refused call leaves the stored index at 1.
    EXPECT_EQ(GetFixtureCloudServerIndex(), 1);
    EXPECT_TRUE(window.Output()->Text().contains("not available to this account"));
  }
  TestWindow window(nullptr, SignsIn("admin@rigwright.invalid"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.UserName() == QString("admin@rigwright.invalid"); }))
      << window.UserName().toStdString();
  EXPECT_FALSE(Action(window, "mAddNewFixturesFromPublic")->isVisible());  // on "Public" already
  // A zero-delay timer fires inside the modal dialog's event loop once it is running, and picks
  // the radio button the test expects to mean server 0 before pressing OK.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QRadioButton*>("rbServer1")->click();
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  window.OnCmCloudSettings();
  EXPECT_EQ(GetFixtureCloudServerIndex(), 0);
  EXPECT_TRUE(Action(window, "mAddNewFixturesFromPublic")->isVisible());  // not on "Public"
  EXPECT_EQ(Action(window, "mTransferToCloud")->text(), "Transfer to Production Cloud");
  // Sets the stored server back to 1 for the tests that follow.
  SetFixtureCloudServerIndex(1);
}

TEST_F(MainWindowTest, LogMessageWritesPlainLinesAndBeepsForErrors) {
  TestWindow window;
  // The last flag is the one that asks for a status-bar message, as the browser-bar calls below
  // show.
  window.LogMessage("All done", false, false);
  EXPECT_EQ(window.beeps, 0);
  window.ReportError("Unable to open file", true);  // no library browser yet: no status-bar message
  EXPECT_EQ(window.beeps, 1);
  // Each message is written after a newline, so the output begins with one.
  EXPECT_EQ(window.Output()->Text(), "\nAll done\nUnable to open file");
  // Both reached the "module" trace group: the error at ERROR level, the other at INFO.
  const std::string log = ReadAppLog();
  EXPECT_NE(log.find("INFO, module, All done"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR, module, Unable to open file"), std::string::npos) << log;

  // Once the library browser hands in its status bar, status-bar messages show there and the
  // status widgets move into it.
  QStatusBar browserBar;
  // After this the window uses the given bar for status messages and moves its status widgets into
  // it.
  window.SetLibraryStatusBar(&browserBar);
  window.LogMessage("Upload finished", false, true);
  EXPECT_EQ(browserBar.currentMessage(), "Upload finished");
  EXPECT_EQ(window.findChild<QLabel*>("StatusLabel", Qt::FindDirectChildrenOnly), nullptr);
  EXPECT_EQ(browserBar.findChild<QLabel*>("StatusLabel")->text(), "Not connected");
  // Handed back before the stack-allocated bar is destroyed.
  window.SetLibraryStatusBar(nullptr);
}

// A status-bar message wider than the room left of the user name is cut with an ellipsis before
// it; the bar still holds the whole text, and so does the status output.
TEST_F(MainWindowTest, ALongStatusMessageIsElidedBeforeTheStatusWidgets) {
  TestWindow window(nullptr, SignsIn("tester@example.com"));
  auto* label = window.findChild<QLabel*>("StatusLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "tester@example.com"; }));
  QWidget browser;
  // A fixed 420-pixel width leaves the long message too little room; the size grip is off so it
  // takes no space.
  browser.setFixedWidth(420);
  auto* layout = new QVBoxLayout(&browser);
  auto* bar = new QStatusBar(&browser);
  bar->setSizeGripEnabled(false);
  layout->addWidget(bar);
  window.SetLibraryStatusBar(bar);
  browser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));

  const QString longText = QStringLiteral(
      "The wheel was not renamed to \"Gobo Wheel\": another wheel of this fixture has that name; it keeps "
      "the name \"Full Colors\"");
  for (const QString& text : {QStringLiteral("Upload finished"), longText}) {
    SCOPED_TRACE(text.toStdString());
    window.LogMessage(text.toStdString(), false, true);
    EXPECT_EQ(bar->currentMessage(), text);
    EXPECT_TRUE(window.Output()->Text().endsWith(text));
    TextRecorder recorder(*bar);
    // Without DrawChildren the status widgets are not painted, so the only recorded text is the
    // message.
    bar->render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // the bar alone
    ASSERT_EQ(recorder.Texts().size(), 1) << recorder.Texts().join('|').toStdString();
    const QString shown = recorder.Texts().constFirst();
    // Painted from 6 pixels in, the message must end before the leftmost status widget.
    EXPECT_LE(6 + bar->fontMetrics().horizontalAdvance(shown), label->x()) << shown.toStdString();
    if (text != longText) {
      EXPECT_EQ(shown, text);
      continue;
    }
    // The cut text must end in an ellipsis and begin with the start of the whole message.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
  }
  // Handed back before the browser widget and its bar are destroyed.
  window.SetLibraryStatusBar(nullptr);
}

TEST_F(MainWindowTest, HelpCommandsOpenTheFilesBesideTheProgram) {
  QList<QUrl> opened;
  // Records the URL instead of opening it; reset to null before any assertion can return early.
  AppMainWindow::SetUrlOpener([&opened](const QUrl& url) {
    opened << url;
    return true;
  });
  TestWindow window;
  // The manual is opened when it is installed beside the program (here for the test's length).
  QFile manual(AppMainWindow::UserManualUrl().toLocalFile());
  // If no manual is installed, an empty file is created for the call and removed afterwards.
  const bool placed = !manual.exists();
  if (placed) {
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
  }
  window.UserManual();
  if (placed) manual.remove();
  AppMainWindow::SetUrlOpener(nullptr);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_TRUE(opened[0].toString().startsWith("file:///"));
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/Rigwright_Studio_Manual.pdf"));

  // Built statically; checked by its prefix and two fragments only.
  const QString about = AppMainWindow::AboutText();
  EXPECT_TRUE(about.startsWith(
      "<p><H3>Rigwright Studio</H3></p><p>Build: 0.1.0.313</p></p><p>Development build - VelmoraCo"))
      << about.toStdString();
  EXPECT_TRUE(about.contains("https://rigwright.invalid/terms"));
  EXPECT_TRUE(about.contains("/licenses'>link</a> for details.</p><br/>"));
}

// A library whose workspace file cannot be written.
class UnsavableLibrary : public NullShellLibrary {
 public:
  // Every save fails, so triggering Save Workspace takes the error path.
  bool SaveWorkspace() override { return false; }
};

TEST_F(MainWindowTest, AFailedWorkspaceSaveIsReported) {
  TestWindow window(std::make_unique<UnsavableLibrary>());
  Action(window, "actionSaveWorkspace")->trigger();
  // The error is written to the output and counted as one beep.
  EXPECT_EQ(window.Output()->Text(), "\nUnable to save the workspace");
  EXPECT_EQ(window.beeps, 1);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  TestWindow window;
  window.show();
  // No one signs in here, so the entry is enabled by hand before its slot is called.
  Action(window, "mActionExit")->setEnabled(true);
  window.OnCmExit();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
