// The main window's fixture file, workspace and editor commands, driven by object name with the
// file dialogs answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QListView>
#include <QStatusBar>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sstream>

#include "AppTestSupport.h"
#include "TestWindow.h"
#include "app/AppMainWindow.h"
#include "app/FixtureLibraryDialog.h"
#include "app/OutputWindow.h"
#include "base/settings/GlobalSettings.h"
#include "editor/access/AccessRule.h"
#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "fixture/FixtureClass.h"
#include "fixture/json/FixtureClassJson.h"

namespace {

using rwtest::TestWindow;

using rwtest::SignedInAccount;

// admin@rigwright.invalid is on the development configuration's privileged list.
constexpr const char* kPrivileged = "admin@rigwright.invalid";
// A non-privileged account: Save As offers it only the twfix filter.
constexpr const char* kStandard = "user@example.com";

// What the save dialog was asked, and what it answers.
struct SaveDialogScript {
  // Lets a test prove that the save dialog was never asked.
  int calls = 0;
  QString caption, folder, proposedName, filters;
  // Returned by the scripted saveFile as the chosen paths plus the selected filter.
  SaveFileChoice answer;
};

// Each test starts with the remembered fixture folder cleared. TearDown installs empty file
// dialogs, so no later test calls lambdas that captured this fixture.
class FixtureCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    rwtest::EnsureShellApplication();
    ASSERT_TRUE(mFolder.isValid());
    // Clearing fixtureFilePath keeps the remembered-folder checks from depending on earlier tests.
    GlobalSettings::setValue<QString>("fixtureFilePath", QString());
  }
  void TearDown() override { AppMainWindow::SetFileDialogs({}); }

  // The account factory signs in the given user. The loop, which has no timeout, pumps events
  // until UserName is filled, so sign-in has finished before the test uses the window.
  std::unique_ptr<TestWindow> SignedIn(const char* email) {
    // Copied so the factory lambda owns its own string.
    const std::string user = email;
    auto window = std::make_unique<TestWindow>(
        nullptr, [user] { return std::make_unique<SignedInAccount>(user); });
    while (window->UserName().isEmpty()) QApplication::processEvents();
    return window;
  }
  // Opens the file through "Open Fixture..." with the open dialog answering it.
  void Open(AppMainWindow& window, const QString& path) {
    // openFile records its arguments and returns path. saveFile records its arguments, counts the
    // call and returns mSave.answer, which is read at call time, so a test may set the answer
    // after Open.
    FixtureFileDialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
      mOpenCaption = caption;
      mOpenFolder = folder;
      mOpenFilter = filter;
      return path;
    };
    // Captures only this, so it stays usable for Save As commands triggered after Open returns.
    dialogs.saveFile = [this](QWidget*, const QString& caption, const QString& folder, const QString& proposed,
                              const QString& filters) {
      ++mSave.calls;
      mSave.caption = caption;
      mSave.folder = folder;
      mSave.proposedName = proposed;
      mSave.filters = filters;
      return mSave.answer;
    };
    AppMainWindow::SetFileDialogs(dialogs);
    // Triggering the action runs the open command with the scripted answer before Open returns.
    window.findChild<QAction*>("mActionOpen")->trigger();
  }
  // Absolute path of the test data's spot.twfix, whose folder the open command is expected to
  // remember.
  static QString Spot() { return QDir(QStringLiteral(RW_TEST_DATA_DIR "/twfix/spot.twfix")).absolutePath(); }

  QTemporaryDir mFolder;
  QString mOpenCaption, mOpenFolder, mOpenFilter;
  SaveDialogScript mSave;
};

QString NodeName(FixtureNode* node) { return Fe::ToQString(node->GetFixture()->GetName()); }

// Numbering continues past deletions. Two News give "New Fixture 1" and "2"; removing the selected
// second one and pressing New again gives "New Fixture 3", not a second "2". A new fixture has
// manufacturer "Unknown", carries the signed-in user and is not a preview.
TEST_F(FixtureCommandsTest, NewFixturesAreNumberedOnAndSelected) {
  auto window = SignedIn(kStandard);
  QAction* newFixture = window->findChild<QAction*>("mActionNew");
  newFixture->trigger();
  newFixture->trigger();
  auto nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(NodeName(nodes[0]), "New Fixture 1");
  EXPECT_EQ(NodeName(nodes[1]), "New Fixture 2");
  EXPECT_EQ(Fe::ToQString(nodes[1]->GetFixture()->GetManufacturer()), "Unknown");
  EXPECT_EQ(nodes[1]->GetFixture()->GetUserName(), kStandard);
  EXPECT_FALSE(nodes[1]->IsPreview());
  EXPECT_EQ(window->GetSelectedFixtureNode(true), nodes[1]);
  // The selected fixture's pane is shown.
  EXPECT_NE(window->ShownPane()->metaObject(), &FixtureEditorWidget::staticMetaObject);

  // Removes nodes[1], the selected "New Fixture 2".
  window->Tree()->RemoveSelectedRows();
  newFixture->trigger();
  nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(NodeName(nodes[1]), "New Fixture 3");
}

// A VXF file opened through "Open Fixture...": its converted fixtures join the workspace (the first
// selected) and the Status Output dock shows the file's report.
TEST_F(FixtureCommandsTest, OpenedVxfFileAddsItsFixturesAndShowsTheReport) {
  // The status dock starts hidden, and opening the file makes it visible. The report lists six
  // fixtures, but only two join the workspace. The first listed result is "Unsupported Fixture".
  // No beep is expected.
  auto window = SignedIn(kStandard);
  auto* statusDock = window->findChild<QDockWidget*>("StatusOutputDock");
  ASSERT_NE(statusDock, nullptr);
  EXPECT_FALSE(statusDock->isVisibleTo(window.get()));
  const QString several = QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/several.vxf");
  Open(*window, several);
  const auto nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(NodeName(nodes[0]), "Par 3");
  EXPECT_EQ(NodeName(nodes[1]), "Hazer");
  EXPECT_EQ(window->GetSelectedFixtureNode(true), nodes[0]);
  EXPECT_TRUE(statusDock->isVisibleTo(window.get()));
  const QString report = window->Output()->Text();
  EXPECT_TRUE(report.startsWith("\nFile: " + several + "\nContains: 6 fixtures\n\nResult: Unsupported Fixture\n"))
      << report.toStdString();
  EXPECT_TRUE(report.contains("Result: OK\nDefinition: Handling mode: 3 Channel\n"));
  EXPECT_EQ(window->beeps, 0);
}

// For each case a new window opens spot.twfix and answers Save As with the case's path and filter.
// The privileged user is offered twfix and JSON, the standard one only twfix. The selected filter,
// not the file suffix, picks the format, so "b.json" under the twfix filter is written native. A
// JSON save to "d.txt" writes nothing and reports instead.
TEST_F(FixtureCommandsTest, OpenRemembersTheFolderAndSaveAsFollowsTheFilterTable) {
  const QString twfix = QStringLiteral("Fixture Files (*.twfix)");
  const QString json = QStringLiteral("JSON Files (*.json)");
  const struct {
    const char* user;
    QString selectedFilter;
    const char* fileName;
    const char* written;  // "native", "json" or "" (nothing, and a report)
  } cases[] = {
      {kStandard, twfix, "a.twfix", "native"},
      {kStandard, twfix, "b.json", "native"},  // the selected filter decides
      {kPrivileged, json, "c.json", "json"},
      {kPrivileged, json, "d.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    auto window = SignedIn(c.user);
    const QString path = mFolder.filePath(QString::fromLatin1(c.fileName));
    // Reset per case so the call count starts at 0 and no earlier answer carries over.
    mSave = {};
    mSave.answer = {{path}, c.selectedFilter};
    Open(*window, Spot());
    EXPECT_EQ(mOpenCaption, "Open Fixture");
    EXPECT_EQ(mOpenFilter, "Fixture Files (*.twfix);;JSON Files (*.json);;VXF Files (*.vxf)");
    // Opening remembers the opened file's folder. Save As then proposes that folder, and after the
    // save the setting becomes the save folder.
    EXPECT_EQ(GlobalSettings::value<QString>("fixtureFilePath"), QDir(QStringLiteral(RW_TEST_DATA_DIR "/twfix")).absolutePath());
    ASSERT_NE(window->GetSelectedFixtureNode(true), nullptr);

    window->findChild<QAction*>("mActionSaveAs")->trigger();
    ASSERT_EQ(mSave.calls, 1);
    EXPECT_EQ(mSave.caption, "Save File as");
    EXPECT_EQ(mSave.folder, QDir(QStringLiteral(RW_TEST_DATA_DIR "/twfix")).absolutePath());
    // The filters string joins the offered filters with ";;", twfix first.
    EXPECT_EQ(mSave.filters, std::string(c.user) == kPrivileged ? twfix + ";;" + json : twfix);
    const Fe::Fixture& fixture = *window->GetSelectedFixtureNode(true)->GetFixture();
    EXPECT_EQ(mSave.proposedName,
              Fe::ToQString(fixture.GetManufacturer()) + "-" + Fe::ToQString(fixture.GetName()));
    EXPECT_EQ(GlobalSettings::value<QString>("fixtureFilePath"), mFolder.path());

    const std::string written = c.written;
    if (written.empty()) {
      EXPECT_FALSE(QFile::exists(path));
      // The window is new for each case, so its output holds only this one report line.
      EXPECT_EQ(window->Output()->Text(), "\nUnable to export to file: " + path);
      continue;
    }
    EXPECT_EQ(window->beeps, 0) << window->Output()->Text().toStdString();
    // Each written file is read back with the loader for its format, and the fixture name must
    // survive the round trip.
    const auto back = written == "native" ? kel::LoadTwfixFile(KEP::ToKepString(path))
                                          : kel::FixtureClassFromJsonFile(KEP::ToKepString(path));
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(Fe::Fixture(*back.get()).GetName(), fixture.GetName());
  }
}

// A new fixture fails CheckIntegrity, so Save As stops before asking for a file. The save dialog
// is never called, the folder stays empty, the refusal is printed and two beeps are counted.
TEST_F(FixtureCommandsTest, AFixtureThatFailsItsCheckIsNotSaved) {
  auto window = SignedIn(kPrivileged);
  window->findChild<QAction*>("mActionNew")->trigger();
  std::ostringstream report;
  // Confirms the precondition that the fresh fixture fails its check.
  ASSERT_FALSE(window->GetSelectedFixtureNode(true)->GetFixture()->CheckIntegrity(report));
  Open(*window, QString());  // sets the dialogs; chooses nothing
  mSave.answer = {{mFolder.filePath("x.twfix")}, "Fixture Files (*.twfix)"};
  window->Output()->Clear();
  window->findChild<QAction*>("mActionSaveAs")->trigger();
  EXPECT_EQ(mSave.calls, 0);
  EXPECT_TRUE(QDir(mFolder.path()).isEmpty());
  EXPECT_TRUE(window->Output()->Text().endsWith(
      "\nFixture, unable to save file - fixture failed integrity check"));
  EXPECT_EQ(window->beeps, 2);
}

// A write into a folder that does not exist is reported with the same "unable to save file" prefix
// for both filters.
TEST_F(FixtureCommandsTest, FailedWritesAreReported) {
  auto window = SignedIn(kPrivileged);
  Open(*window, Spot());
  for (const char* filter : {"Fixture Files (*.twfix)", "JSON Files (*.json)"}) {
    // Both filters get the same .json path, so only the selected filter differs between the
    // passes.
    mSave.answer = {{mFolder.filePath("missing-folder/x.json")}, filter};
    window->Output()->Clear();
    window->findChild<QAction*>("mActionSaveAs")->trigger();
    EXPECT_TRUE(window->Output()->Text().startsWith("\nFixture, unable to save file")) << filter;
  }
}

// With nothing selected, Check Fixture asks for a selection. The opened spot.twfix passes, and a
// fresh New fixture fails.
TEST_F(FixtureCommandsTest, CheckFixtureReportsPassFailAndMissingSelection) {
  auto window = SignedIn(kStandard);
  QAction* check = window->findChild<QAction*>("mCheckFixture");
  check->trigger();
  EXPECT_EQ(window->Output()->Text(), "\nPlease select fixture");

  Open(*window, Spot());
  check->trigger();
  EXPECT_EQ(window->Output()->Text(), "\nIntegrity check: Passed");

  window->findChild<QAction*>("mActionNew")->trigger();
  check->trigger();
  EXPECT_TRUE(window->Output()->Text().startsWith("\nIntegrity check: Failed\n")) << window->Output()->Text().toStdString();
  // A failed check also paints the fixture's tree row with FixtureNode::FailedColour.
  EXPECT_EQ(window->GetSelectedFixtureNode(true)->background().color(), FixtureNode::FailedColour());
}

// Each OnChildViewSelected call descends one level from the current selection: Mode 0 selects the
// fixture's first child, and Cell 0 then selects that mode's first child. OnGoToParent(1) from the
// cell lands on the fixture row and swaps the shown pane.
TEST_F(FixtureCommandsTest, NavigationSelectsChildrenAndParents) {
  auto window = SignedIn(kStandard);
  Open(*window, Spot());
  FixtureNode* fixture = window->GetSelectedFixtureNode(true);
  ASSERT_NE(fixture, nullptr);
  QItemSelectionModel* selection = window->Tree()->selectionModel();
  // QList::value(0) yields an invalid index when no row is selected, and itemFromIndex then
  // returns nullptr.
  const auto selectedItem = [&] {
    return window->Tree()->Model()->itemFromIndex(selection->selectedRows().value(0));
  };

  window->OnChildViewSelected(ChildViewType::Mode, 0);
  QStandardItem* mode = selectedItem();
  ASSERT_EQ(mode, fixture->child(0));
  window->OnChildViewSelected(ChildViewType::Cell, 0);
  ASSERT_EQ(selectedItem(), mode->child(0));
  FixtureEditorWidget* cellPane = window->ShownPane();
  // cell -> mode -> fixture
  window->OnGoToParent(1);
  // Selection reaches the fixture row itself, not the intermediate mode.
  EXPECT_EQ(selectedItem(), fixture);
  EXPECT_NE(window->ShownPane(), cellPane);
  EXPECT_EQ(window->GetSelectedFixtureNode(true), fixture);
}

// Keys act on release. Plus with Control among other modifiers adds a mode. Copy needs exactly
// Control, and Delete acts only while the tree has focus.
TEST_F(FixtureCommandsTest, KeysFollowTheirModifierRules) {
  auto window = SignedIn(kStandard);
  window->show();
  Open(*window, Spot());
  FixtureNode* fixture = window->GetSelectedFixtureNode(true);
  ASSERT_NE(fixture, nullptr);
  // The new mode is appended, so it becomes child number modes.
  const int modes = fixture->GetFixture()->GetModeCount();

  // Control among the modifiers is enough to add a child on the shown pane.
  QTest::keyRelease(window.get(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(fixture->GetFixture()->GetModeCount(), modes + 1);

  // The pane asks (queued) to show the new mode; the key commands below work on the fixture row.
  QApplication::setActiveWindow(window.get());
  // hasFocus only reports true in the active window, so the focus checks below need activation
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QApplication::processEvents();
  // Processing events delivered the pane's queued request, so the current row is the new mode.
  EXPECT_EQ(window->Tree()->currentIndex(), fixture->child(modes)->index());
  window->Tree()->setCurrentIndex(fixture->index());
  window->Tree()->setFocus();
  ASSERT_TRUE(window->Tree()->hasFocus());
  DefaultActions& root = window->WorkspaceActions().Default();
  // Copy needs exactly Control.
  QTest::keyRelease(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  // Shift alongside Control blocks the copy, so the first root entry stays disabled.
  EXPECT_FALSE(root.EnabledEntries()[0]);
  QTest::keyRelease(window.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(root.EnabledEntries()[0]);

  // Delete only while the tree has the focus.
  auto* edit = window->ShownPane()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  ASSERT_FALSE(window->Tree()->hasFocus());
  // The line edit holds focus, so Delete leaves the single fixture in place.
  QTest::keyRelease(window.get(), Qt::Key_Delete);
  EXPECT_EQ(window->Tree()->Model()->ListFixtureNodes().size(), 1u);
  window->Tree()->setFocus();
  QTest::keyRelease(window.get(), Qt::Key_Delete);
  EXPECT_EQ(window->Tree()->Model()->ListFixtureNodes().size(), 0u);
  // The deleted fixture's pane went with it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->ShownPane()->metaObject(), &FixtureEditorWidget::staticMetaObject);
}

// The point (5, 200) lies outside every row, so the root menu appears with only "Paste Fixture".
// After the menu closes, the output asks for a fixture to be selected.
TEST_F(FixtureCommandsTest, RightClickOutsideEveryRowShowsTheRootMenuThenAsksForAFixture) {
  auto window = SignedIn(kStandard);
  window->show();
  QStringList entries;
  // The timer fires inside the context menu's own event loop, reads the popup's action texts and
  // closes it. With no popup, entries stay empty and the comparison fails.
  QTimer::singleShot(0, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    for (QAction* action : popup->actions()) entries << action->text();
    popup->close();
  });
  // Emitting the signal directly runs the menu handler without a real right-click.
  emit window->Tree()->customContextMenuRequested(QPoint(5, 200));
  EXPECT_EQ(entries, QStringList({"Paste Fixture"}));
  EXPECT_EQ(window->Output()->Text(), "\nPlease select fixture");
}

// Sign-in builds the library browser into FixtureLibraryDock and moves the connection StatusLabel
// into the browser's status bar.
TEST_F(FixtureCommandsTest, SignInBuildsTheLibraryBrowserWhoseClicksAddPreviews) {
  auto window = SignedIn(kStandard);
  FixtureLibraryDialog* browser = window->LibraryBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(window->findChild<QDockWidget*>("FixtureLibraryDock")->widget(), browser);
  EXPECT_EQ(window->findChild<QLabel*>("StatusLabel")->parentWidget(), static_cast<QWidget*>(browser->StatusBar()));

  // Without a selection, Search Similar prints the request to the output and also shows it as the
  // browser's status message.
  window->findChild<QAction*>("mActionSearchSimilar")->trigger();
  EXPECT_EQ(window->Output()->Text(), "\nPlease select fixture");
  // The connection state stays in view beside a timed message.
  EXPECT_EQ(browser->StatusBar()->currentMessage(), "Please select fixture");
  EXPECT_TRUE(window->findChild<QLabel*>("StatusLabel")->isVisibleTo(browser));

  Open(*window, Spot());
  const rw::ComPtr<kel::FixtureClass> spot(window->GetSelectedFixtureNode(true)->GetFixtureClass());
  // Emitting the browser's selection signal with the opened fixture's class adds a second node,
  // marked as a preview.
  emit browser->FixtureSelected(spot.get());
  const auto nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(nodes[1]->IsPreview());
  window->findChild<QAction*>("mActionSearchSimilar")->trigger();
  EXPECT_EQ(window->findChild<QLineEdit*>("fixtureSearchEdit")->text(), "Search results:");

  // The saved workspace is the browser's "Local" source (once search mode is left).
  window->findChild<QLineEdit*>("manufacturerSearchEdit")->clear();
  window->findChild<QAction*>("actionSaveWorkspace")->trigger();
  auto* local = browser->findChild<QCheckBox*>("localSourceBox");
  // Local is turned off and on again before the manufacturer list is counted.
  local->setChecked(false);
  local->setChecked(true);
  auto* manufacturers = browser->findChild<QListView*>("manufacturerListView");
  EXPECT_EQ(manufacturers->model()->rowCount(), 2);
}

// ProposedFixtureFileName joins manufacturer and name with '-'. The examples turn each '/', '\\',
// tab and newline into '_': "Acme/Co" with "Spot\\1\t\n" gives "Acme_Co-Spot_1__", while spaces
// and dots are kept. FilterSuffix takes the extension from the filter's pattern and is empty for
// "*".
TEST(FixtureFileDialogsTest, ProposedNamesSuffixesAndCaseInsensitiveFilters) {
  EXPECT_EQ(ProposedFixtureFileName("Acme/Co", "Spot\\1\t\n"), "Acme_Co-Spot_1__");
  EXPECT_EQ(ProposedFixtureFileName("Acme", "Wash 2.0"), "Acme-Wash 2.0");
  EXPECT_EQ(FilterSuffix("Fixture Files (*.twfix)"), "twfix");
  EXPECT_EQ(FilterSuffix("JSON Files (*.json)"), "json");
  EXPECT_EQ(FilterSuffix("All (*)"), "");

  rwtest::EnsureShellApplication();
  QFileDialog dialog(nullptr, "Save", QDir::tempPath(), "Fixture Files (*.twfix);;JSON Files (*.json)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  ConfigureFixtureFileDialog(dialog);
  // ConfigureFixtureFileDialog forces Qt's own dialog, filters without case sensitivity and takes
  // the default suffix from the current filter.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_FALSE(dialog.filter().testFlag(QDir::CaseSensitive));
  EXPECT_EQ(dialog.defaultSuffix(), "twfix");
  dialog.selectNameFilter("JSON Files (*.json)");
  // The signal is emitted explicitly, so the test does not depend on selectNameFilter emitting it;
  // the default suffix then follows to "json".
  emit dialog.filterSelected("JSON Files (*.json)");
  EXPECT_EQ(dialog.defaultSuffix(), "json");
}

}  // namespace
