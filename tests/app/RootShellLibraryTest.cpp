// The shell's library over the library root: the workspace kept in "Workspace.db", a file that
// cannot be read set aside under a name of its own, and the look-up of stored fixtures as a key
// in the fixture pane runs it.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "../library/LibraryTestSupport.h"
#include "AppTestSupport.h"
#include "app/ShellLibrary.h"
#include "editor/WorkspaceTestSupport.h"
#include "editor/panes/FixtureWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "fixture/FixtureClassRegistry.h"
#include "fixture/json/FixtureClassJson.h"

namespace {

using rwtest::FileBytes;
using rwtest::WorkspaceFile;

TEST(RootShellLibrary, KeepsTheWorkspaceInItsFileAcrossSessions) {
  rwtest::EnsureShellApplication();
  QFile::remove(WorkspaceFile());
  auto spot = rwtest::MakeClass("Spot", "Acme", {1});
  {
    RootShellLibrary library;
    library.LoadWorkspace();
    EXPECT_FALSE(library.WorkspaceLoadFailed()) << "no file yet is an empty workspace";
    EXPECT_TRUE(library.WorkspaceClasses().empty());
    library.AddWorkspaceClass(spot.get());
    ASSERT_TRUE(library.SaveWorkspace()) << library.SaveError();
  }
  RootShellLibrary library;
  library.LoadWorkspace();
  EXPECT_FALSE(library.WorkspaceLoadFailed());
  const auto classes = library.WorkspaceClasses();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]->guid.Compare(spot->guid), 0);
  // The browser's "Local" source is the workspace.
  ASSERT_NE(library.BrowserLibrary(), nullptr);
  library.BrowserLibrary()->EnableStore(LibrarySource::Local, true);
  EXPECT_EQ(library.BrowserLibrary()->GetIndex().size(), 1u);
  // Without an open cloud database nothing is stored there.
  EXPECT_FALSE(library.ActiveDatabaseHasGuid(spot->guid));
  EXPECT_FALSE(library.MatchesStoredFixture(spot->guid, WorkspaceLibrary::kActiveCloudStore, nullptr, nullptr));
  library.ClearWorkspace();
  EXPECT_TRUE(library.WorkspaceClasses().empty());
}

// A fixture and a damaged copy of it with the same GUID: both come back after a restart, each
// with its own definition.
TEST(RootShellLibrary, KeepsFixturesSharingAGuidApartAcrossSessions) {
  rwtest::EnsureShellApplication();
  QFile::remove(WorkspaceFile());
  const sys::ClassId guid = sys::ClassId::CreateUnique();
  {
    RootShellLibrary library;
    library.LoadWorkspace();
    library.AddWorkspaceClass(rwtest::MakeClass("Spot", "Acme", {1}, guid).get());
    library.AddWorkspaceClass(rwtest::MakeClass("Spot copy", "Acme", {1, 2}, guid).get());
    ASSERT_TRUE(library.SaveWorkspace()) << library.SaveError();
  }
  RootShellLibrary library;
  library.LoadWorkspace();
  const auto classes = library.WorkspaceClasses();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(KEP::ToUtf8String(classes[0]->name.Text()), "Spot");
  EXPECT_EQ(KEP::ToUtf8String(classes[1]->name.Text()), "Spot copy");
  EXPECT_EQ(classes[1]->definition.GetNumberOfModes(), 2u);
  QFile::remove(WorkspaceFile());
}

TEST(RootShellLibrary, SetsAnUnreadableWorkspaceFileAsideAndSavesANewOne) {
  rwtest::EnsureShellApplication();
  const QString path = WorkspaceFile();
  const auto writeGarbage = [&](const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  const QByteArray first("not a workspace file at all");
  writeGarbage(first);
  {
    RootShellLibrary library;
    library.LoadWorkspace();
    EXPECT_FALSE(library.WorkspaceLoadFailed()) << "set aside: the session's workspace can be saved";
    EXPECT_NE(library.WorkspaceLoadError().find("Workspace.db"), std::string::npos) << library.WorkspaceLoadError();
    EXPECT_EQ(library.WorkspaceKeptAs(), path + ".unreadable");
    EXPECT_TRUE(library.WorkspaceClasses().empty());
    library.AddWorkspaceClass(rwtest::MakeClass("Wash", "Acme", {1}).get());
    ASSERT_TRUE(library.SaveWorkspace()) << library.SaveError();
  }
  EXPECT_EQ(FileBytes(path + ".unreadable"), first);
  {
    RootShellLibrary library;
    library.LoadWorkspace();
    EXPECT_TRUE(library.WorkspaceLoadError().empty());
    EXPECT_EQ(library.WorkspaceClasses().size(), 1u);
  }
  // A second unreadable file never replaces the first one kept.
  const QByteArray second("\x02\0\0\0 a newer version");
  writeGarbage(second);
  RootShellLibrary library;
  library.LoadWorkspace();
  EXPECT_EQ(library.WorkspaceKeptAs(), path + ".unreadable-2");
  EXPECT_EQ(FileBytes(path + ".unreadable"), first);
  EXPECT_EQ(FileBytes(path + ".unreadable-2"), second);
  for (const QString& file : {path, path + ".unreadable", path + ".unreadable-2"}) QFile::remove(file);
}

// A key in the name field of a fixture that both cloud databases hold, the pane wired as the main
// window wires it: the node's colour follows the name (yellow while it matches the stored one,
// ignoring case), and no fixture class is made to tell.
TEST(RootShellLibrary, KeystrokeOnAStoredFixtureMakesNoFixtureClass) {
  rwtest::EnsureShellApplication();
  RootShellLibrary library;
  const QString pid = QString::number(QCoreApplication::applicationPid());
  library.Root()->OpenProductionLibrary("keys-production-" + pid, KEP::String(), KEP::String());
  library.Root()->OpenCloudLibrary("keys-active-" + pid, KEP::String(), KEP::String());
  rw::ComPtr<kel::FixtureClass> stored = rwtest::ValidClass("Spot", "Acme");
  for (kel::LocalFixtureDB* db :
       {library.Root()->ProductionDatabase().get(), library.Root()->ActiveDatabase().get()}) {
    ASSERT_TRUE(db->AddManufacturer(1, KEP::String("Acme")));
    kel::LocalFixtureRecord record;
    record.id = 1;
    record.guid = KEP::String(stored->guid.AsString());
    record.name = stored->name.Text();
    record.manufacturerId = 1;
    record.format = kel::kStoredDataJson;
    record.data = kel::FixtureClassJsonText(*stored);
    ASSERT_TRUE(db->InsertFixture(record));
  }
  TreeWorkSpaceModel model(&library);
  FixtureNode* node = model.AddFixtureNode(stored.get(), nullptr, false);
  EXPECT_EQ(node->background().color(), FixtureNode::StoredColour());
  std::unique_ptr<FixtureEditorWidget> pane(node->CreateEditor(nullptr));
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node,
                   &ViewAbleWorkspaceNode::OnDataChanged);
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node, [node] { node->Validate(); });
  auto* name = pane->findChild<QLineEdit*>("mModelTextBox");
  ASSERT_NE(name, nullptr);
  name->end(false);

  const std::uint64_t before = kel::registry::ClassesMade();
  QTest::keyClick(name, Qt::Key_X);
  EXPECT_EQ(node->background().style(), Qt::NoBrush) << "no database holds a \"Spotx\"";
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(node->background().color(), FixtureNode::StoredColour());
  name->selectAll();
  QTest::keyClicks(name, "SPOT");
  EXPECT_EQ(node->background().color(), FixtureNode::StoredColour());
  EXPECT_EQ(kel::registry::ClassesMade() - before, 0u) << "fixture classes made for 6 keys";
}

}  // namespace
