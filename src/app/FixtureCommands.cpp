// The main window's commands on the local workspace: new, open and save-as of fixture files, the
// workspace save's neighbours, the integrity checks, the editor navigation between tree nodes and
// panes, the tree's context menu and the key commands.
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <sstream>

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
#include "fixture/json/FixtureClassJson.h"
#include "platform/Assert.h"

namespace {

// This settings key holds the last folder that a fixture file was opened from, chosen or saved to.
// Open, folder choice and save-as all share it.
constexpr const char* kFixtureFilePathKey = "fixtureFilePath";

// One set of dialogs serves the whole process and is made on first use. SetFileDialogs replaces
// it, passing its argument through WithRealFileDialogs just as this first set is.
FixtureFileDialogs& Dialogs() {
  static FixtureFileDialogs dialogs = WithRealFileDialogs({});
  return dialogs;
}

// The fallback applies only while nothing has been remembered yet: the current folder for opening
// and folder choice, the home folder for save-as.
QString StoredFixtureFolder(const QString& fallback) {
  const QString folder = GlobalSettings::value<QString>(kFixtureFilePathKey);
  return folder.isEmpty() ? fallback : folder;
}

void RememberFixtureFolder(const QString& folder) { GlobalSettings::setValue<QString>(kFixtureFilePathKey, folder); }

// Made absolute, so a relative path from a dialog is still remembered as a usable folder.
QString AbsoluteFolderOf(const QString& file) { return QFileInfo(file).absolutePath(); }

}  // namespace

void AppMainWindow::SetFileDialogs(FixtureFileDialogs dialogs) { Dialogs() = WithRealFileDialogs(std::move(dialogs)); }

// Walks up from the first selected row to the nearest FixtureNode, so a selected mode or attribute
// row still yields its fixture. Passing quiet skips the error; the key handler uses this because
// it runs after every key.
FixtureNode* AppMainWindow::GetSelectedFixtureNode(bool quiet) {
  const QModelIndexList rows = mWorkspaceTree->selectionModel()->selectedRows();
  QStandardItem* item = rows.isEmpty() ? nullptr : mWorkspaceTree->Model()->itemFromIndex(rows.constFirst());
  for (; item != nullptr; item = item->parent()) {
    if (auto* node = dynamic_cast<FixtureNode*>(item)) return node;
  }
  if (!quiet) ReportError("Please select fixture", true);
  return nullptr;
}

// An empty result means the dialog was cancelled, and the remembered folder is then left as it
// was.
QString AppMainWindow::ChooseFixtureFile(QWidget* parent, const QString& caption, const QString& filter) {
  const QString file = Dialogs().openFile(parent, caption, StoredFixtureFolder(QDir::currentPath()), filter);
  if (!file.isEmpty()) RememberFixtureFolder(AbsoluteFolderOf(file));
  return file;
}

QString AppMainWindow::ChooseFixtureFolder(QWidget* parent, const QString& caption) {
  const QString folder = Dialogs().chooseFolder(parent, caption, StoredFixtureFolder(QDir::currentPath()));
  if (!folder.isEmpty()) RememberFixtureFolder(QDir(folder).absolutePath());
  return folder;
}

// The counter rises before naming, so the first new fixture is "New Fixture 1", the next "New
// Fixture 2". Nothing here resets it.
void AppMainWindow::OnCmNewFixture() {
  Fe::Fixture fixture(mUserName.toStdString());
  ++mNewFixtureCounter;
  fixture.SetName(KEP::ToKepString(QStringLiteral("New Fixture %1").arg(mNewFixtureCounter)));
  fixture.SetManufacturer(KEP::ToKepString(QStringLiteral("Unknown")));
  // If no class can be built, the assert fails and nothing is added to the tree.
  const rw::ComPtr<kel::FixtureClass> fixtureClass(fixture.ToFixtureClass());
  if (!RW_ASSERT(fixtureClass)) return;
  mWorkspaceTree->Model()->AddFixtureNode(fixtureClass.get(), mWorkspaceTree->selectionModel(), false);
}

void AppMainWindow::OnCmOpenFixture() {
  const QString path =
      ChooseFixtureFile(this, tr("Open Fixture"),
                        QStringLiteral("Fixture Files (*.twfix);;JSON Files (*.json);;VXF Files (*.vxf)"));
  if (path.isEmpty()) return;
  // A file that cannot be read adds nothing; the tree reports why through FixtureRefused.
  (void)mWorkspaceTree->OpenFixtureFile(path);
}

// The steps run in order: selection, integrity check, class update from the node, dialog, write. A
// failed check reports its details first, then the summary, and opens no dialog.
void AppMainWindow::OnCmSaveAs() {
  FixtureNode* node = GetSelectedFixtureNode(false);
  if (node == nullptr) return;
  std::ostringstream report;
  if (!node->GetFixture()->CheckIntegrity(report)) {
    ReportError(report.str(), false);
    ReportError("Fixture, unable to save file - fixture failed integrity check", true);
    return;
  }
  kel::FixtureClass* fixtureClass = node->UpdateFixtureClass();
  if (!RW_ASSERT_MSG(fixtureClass != nullptr, "fc")) return;

  // JSON is offered only to a privileged user.
  const QString filters = IsPrivilegedUser() ? QStringLiteral("Fixture Files (*.twfix);;JSON Files (*.json)")
                                             : QStringLiteral("Fixture Files (*.twfix)");
  const Fe::Fixture& fixture = *node->GetFixture();
  const SaveFileChoice choice =
      Dialogs().saveFile(this, tr("Save File as"), StoredFixtureFolder(QDir::homePath()),
                         ProposedFixtureFileName(Fe::ToQString(fixture.GetManufacturer()), Fe::ToQString(fixture.GetName())),
                         filters);
  // A cancel, or more than one file, saves nothing and leaves the remembered folder as it was.
  if (choice.files.size() != 1) return;
  const QString path = choice.files.constFirst();
  RememberFixtureFolder(AbsoluteFolderOf(path));

  // The chosen filter, not the typed name, decides .twfix. Otherwise a path containing ".json" is
  // written as JSON, and any other path is refused with its name.
  if (choice.selectedFilter.contains(QStringLiteral(".twfix"))) {
    if (!fixtureClass->SaveToFile(KEP::ToKepString(path))) ReportError("Fixture, unable to save file", true);
    return;
  }
  if (path.contains(QStringLiteral(".json"))) {
    std::string error;
    if (!kel::SaveFixtureClassJsonFile(*fixtureClass, KEP::ToKepString(path), error)) {
      ReportError("Fixture, unable to save file", true);
      if (!error.empty()) ReportError(error, false);
    }
    return;
  }
  ReportError(QStringLiteral("Unable to export to file: %1").arg(path).toStdString(), true);
}

// The output is cleared first, so only this check's report shows. Validate runs whether the check
// passed or failed.
void AppMainWindow::OnCmFixtureIntegrityCheck() {
  FixtureNode* node = GetSelectedFixtureNode(false);
  if (node == nullptr) return;
  mOutputWindow->Clear();
  std::ostringstream report;
  if (node->GetFixture()->CheckIntegrity(report)) {
    LogMessage("Integrity check: Passed", false, true);
  } else {
    ReportError("Integrity check: Failed", true);
    ReportError(report.str(), false);
  }
  node->Validate();
}

// Each fixture node in the tree is validated. No output is cleared and no summary is written.
void AppMainWindow::OnCmFixtureIntegrityCheckAll() {
  for (FixtureNode* node : mWorkspaceTree->Model()->ListFixtureNodes()) {
    if (node != nullptr) node->Validate();
  }
}

// Connected to each editor pane's edits, so the selected fixture is validated again after every
// change.
void AppMainWindow::CheckCurrentFixtureIntegrity() {
  if (FixtureNode* node = GetSelectedFixtureNode(false)) node->Validate();
}

// Builds the editor for the first selected row. A row that is not a ViewAbleWorkspaceNode, or that
// gives no editor, gets an empty editor instead. Edits go to the node and trigger revalidation;
// navigation requests go to the window.
void AppMainWindow::OnSelectionChanged(const QItemSelection&, const QItemSelection&) {
  const QModelIndexList rows = mWorkspaceTree->selectionModel()->selectedRows();
  QStandardItem* item = rows.isEmpty() ? nullptr : mWorkspaceTree->Model()->itemFromIndex(rows.constFirst());
  auto* node = dynamic_cast<ViewAbleWorkspaceNode*>(item);
  FixtureEditorWidget* pane = node != nullptr ? node->CreateEditor(this) : nullptr;
  if (pane == nullptr) {
    ReplaceEditorPane(new FixtureEditorWidget(this));
    return;
  }
  connect(pane, &FixtureEditorWidget::DataChanged, node, &ViewAbleWorkspaceNode::OnDataChanged);
  connect(pane, &FixtureEditorWidget::UpdateNodeText, node, &ViewAbleWorkspaceNode::OnNodeTextChanged);
  connect(pane, &FixtureEditorWidget::ChildViewSelected, this, &AppMainWindow::OnChildViewSelected);
  connect(pane, &FixtureEditorWidget::GoToParent, this, &AppMainWindow::OnGoToParent);
  connect(pane, &FixtureEditorWidget::DataChanged, this, &AppMainWindow::CheckCurrentFixtureIntegrity);
  connect(pane, &FixtureEditorWidget::UpdateNodeText, this, &AppMainWindow::CheckCurrentFixtureIntegrity);
  connect(pane, &FixtureEditorWidget::Refused, this,
          [this](const QString& reason) { ReportError(reason.toStdString(), true); });
  ReplaceEditorPane(pane);
}

// A null pane or the pane already shown is ignored. The very first pane is simply added to the
// layout.
void AppMainWindow::ReplaceEditorPane(FixtureEditorWidget* pane) {
  if (pane == nullptr || pane == mShownPane) return;
  FixtureEditorWidget* old = mShownPane;
  mShownPane = pane;
  if (old == nullptr) {
    mPaneLayout->addWidget(pane);
    return;
  }
  // The old pane may be what asked for the new view, so it goes once its signal has returned;
  // until then it is hidden and cut off from the window.
  delete mPaneLayout->replaceWidget(old, pane, Qt::FindChildrenRecursively);
  old->hide();
  old->disconnect(this);
  old->deleteLater();
}

// ClearAndSelect with Rows leaves only that whole row selected. NoUpdate then moves the current
// index without touching the selection again. An invalid index, such as one past the root, does
// nothing.
void AppMainWindow::SelectTreeIndex(const QModelIndex& index) {
  if (!index.isValid()) return;
  mWorkspaceTree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  mWorkspaceTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// Modes, cells and attributes are direct children of the selected row at position index. Wheels
// sit under the row's last child, so for a row with three children, wheel 2 is child 2 of child 2.
// A row with no children selects nothing.
void AppMainWindow::OnChildViewSelected(ChildViewType type, int index) {
  const QModelIndexList selected = mWorkspaceTree->selectionModel()->selectedIndexes();
  if (selected.size() != 1) return;
  const QModelIndex row = selected.constFirst();
  QAbstractItemModel* model = mWorkspaceTree->model();
  switch (type) {
    case ChildViewType::Mode:
    case ChildViewType::Cell:
    case ChildViewType::Attribute:
      SelectTreeIndex(model->index(index, 0, row));
      return;
    case ChildViewType::Wheel: {
      const int last = model->rowCount(row) - 1;
      if (last < 0) return;
      SelectTreeIndex(model->index(index, 0, model->index(last, 0, row)));
      return;
    }
  }
  // Reached only for a type that the switch does not handle.
  RW_ASSERT_MSG(false, "false");
}

// Level 0 selects the parent, level 1 the grandparent. Climbing stops at the root, and an invalid
// target leaves the selection unchanged.
void AppMainWindow::OnGoToParent(int level) {
  const QModelIndexList selected = mWorkspaceTree->selectionModel()->selectedIndexes();
  if (selected.size() != 1) return;
  QModelIndex target = selected.constFirst().parent();
  for (int up = 0; up < level && target.isValid(); ++up) target = target.parent();
  SelectTreeIndex(target);
}

// The menu acts on the shown pane, and the selected fixture is validated again once the menu has
// returned.
void AppMainWindow::OnRightClickTreeNode(QPoint point) {
  mWorkspaceActions.ShowNodeContextMenu(point, mShownPane);
  if (FixtureNode* node = GetSelectedFixtureNode(false)) node->Validate();
}

void AppMainWindow::OnClickedFixtureLibraryFixture(kel::FixtureClass* fixtureClass) {
  if (fixtureClass == nullptr) return;
  mWorkspaceTree->Model()->AddFixtureNode(fixtureClass, mWorkspaceTree->selectionModel(), true);
}

// Ctrl with plus or minus adds or removes a child in the shown pane. Keys pressed while the tree
// has focus run their mapped workspace action. Afterwards the selected fixture is validated
// quietly, and the base handler always runs.
void AppMainWindow::keyReleaseEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const int key = event->key();
  if (mShownPane != nullptr && modifiers.testFlag(Qt::ControlModifier)) {
    if (key == Qt::Key_Plus) mShownPane->AddChild();
    if (key == Qt::Key_Minus) mShownPane->RemoveSelectedChild();
  }
  if (mWorkspaceTree->hasFocus()) {
    const int action = WorkSpaceActions::KeyActionFor(key, modifiers);
    if (action != WorkSpaceActions::kNoKeyAction) mWorkspaceActions.RunKeyAction(action, mShownPane);
  }
  if (FixtureNode* node = GetSelectedFixtureNode(true)) node->Validate();
  QMainWindow::keyReleaseEvent(event);
}

// If there is no browser library, the old browser stays in place. The new one takes the status bar
// and the dock before the old one is deleted, so nothing points at a deleted widget.
void AppMainWindow::RebuildLibraryBrowser() {
  FixtureBrowserLibrary* library = mLibrary->BrowserLibrary();
  if (library == nullptr) return;
  auto* browser = new FixtureLibraryDialog(IsPrivilegedUser(), library, this);
  browser->setObjectName(QStringLiteral("FixtureLibraryDialog"));
  connect(browser, &FixtureLibraryDialog::FixtureSelected, this, &AppMainWindow::OnClickedFixtureLibraryFixture);
  // The status widgets leave the old browser's bar before that browser goes.
  SetLibraryStatusBar(browser->StatusBar());
  FixtureLibraryDialog* old = mLibraryDialog;
  mLibraryDock.setWidget(browser);
  mLibraryDialog = browser;
  delete old;
}

// The search uses a class built from the selected fixture's current, unsaved data, and does
// nothing while no browser exists.
void AppMainWindow::SearchFixtureLibrary() {
  FixtureNode* node = GetSelectedFixtureNode(false);
  if (node == nullptr || mLibraryDialog == nullptr) return;
  const rw::ComPtr<kel::FixtureClass> fixtureClass(node->GetFixture()->ToFixtureClass());
  if (!RW_ASSERT(fixtureClass)) return;
  mLibraryDialog->ShowSearchResults(fixtureClass->definition);
}
