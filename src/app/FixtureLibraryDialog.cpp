/*
 * Runs the two-list fixture browser. The manufacturer and fixture lists each sit behind a proxy
 * over a QStandardItemModel. Both models are thrown away and rebuilt by PopulateManufacturerList
 * and PopulateFixtureList rather than edited in place. Manufacturer selection drives the fixture
 * list. Typing filters through the proxies, and ShowSearchResults switches both proxies to search
 * mode. Source check boxes and FollowLibrary funnel into RebuildKeepingSelection, which restores
 * the selection, current fixture and scroll positions after a rebuild. The source check boxes also
 * persist their state in GlobalSettings.
 */
#include "app/FixtureLibraryDialog.h"

#include <QCheckBox>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <utility>

#include "app/ShellResources.h"
#include "base/settings/CloudServers.h"
#include "base/settings/GlobalSettings.h"
#include "editor/data/QtText.h"
#include "platform/Assert.h"
#include "ui_FixtureLibraryDialog.h"

namespace {

// A wildcard no display name contains: the list shows nothing until a manufacturer is chosen.
QString NothingWildcard() { return QString(4, QChar(1)); }

// A filter that matches no text. Case-insensitive, because a later wildcard takes over the case
// sensitivity of the filter before it.
const QRegularExpression& MatchNothing() {
  static const QRegularExpression nothing(QStringLiteral("(?!)"), QRegularExpression::CaseInsensitiveOption);
  return nothing;
}

}  // namespace

FixtureLibraryDialog::FixtureLibraryDialog(bool showLocked, FixtureBrowserLibrary* library, QWidget* parent)
    : QWidget(parent), mUi(std::make_unique<Ui::FixtureLibraryDialog>()), mLibrary(library), mShowLocked(showLocked) {
  EnsureShellResources();
  qRegisterMetaType<kel::FixtureClass*>();
  mUi->setupUi(this);
  mLockedIcon = QIcon(QStringLiteral(":/icon-locked-fixture.svg"));
  // The status bar must exist before SetUpSourceBox, which parents and adds each check box to it.
  mStatusBar = new QStatusBar(this);
  mStatusBar->setObjectName(QStringLiteral("statusBar"));
  mStatusBar->setSizeGripEnabled(false);
  mUi->statusLayout->addWidget(mStatusBar);

  // A window colour with lightness 128 or below counts as dark and picks the "-dark" icon files.
  const bool dark = palette().color(QPalette::Active, QPalette::Window).lightness() <= 128;
  const QString suffix = dark ? QStringLiteral("-dark") : QString();
  mLocalIcon = QIcon(QStringLiteral(":/icon-local-storage%1.png").arg(suffix));
  mPublicIcon = QIcon(QStringLiteral(":/icon-public-server%1.png").arg(suffix));
  mProductionIcon = QIcon(QStringLiteral(":/icon-production-server%1.svg").arg(suffix));

  // The production check box appears only when the chosen cloud server is not the production
  // server itself.
  if (GetFixtureCloudServerIndex() != kProductionServer) {
    mProductionBox = SetUpSourceBox(tr("Production"), mProductionIcon, LibrarySource::Production);
    mProductionBox->setObjectName(QStringLiteral("productionSourceBox"));
    // Each connect follows SetUpSourceBox, so the initial setCheckState there neither writes the
    // setting back nor triggers a rebuild.
    connect(mProductionBox, &QCheckBox::stateChanged, this, &FixtureLibraryDialog::OnProductionSourceToggled);
  }
  mCloudBox = SetUpSourceBox(CurrentFixtureCloudServerName(), mPublicIcon, LibrarySource::Cloud);
  mCloudBox->setObjectName(QStringLiteral("cloudSourceBox"));
  connect(mCloudBox, &QCheckBox::stateChanged, this, &FixtureLibraryDialog::OnCloudSourceToggled);
  mLocalBox = SetUpSourceBox(tr("Local"), mLocalIcon, LibrarySource::Local);
  mLocalBox->setObjectName(QStringLiteral("localSourceBox"));
  connect(mLocalBox, &QCheckBox::stateChanged, this, &FixtureLibraryDialog::OnLocalSourceToggled);
  mStatusBar->show();

  for (QWidget* widget : std::initializer_list<QWidget*>{mUi->manufacturerSearchEdit, mUi->fixtureSearchEdit,
                                                         mUi->manufacturerListView, mUi->fixtureListView}) {
    widget->setAttribute(Qt::WA_MacShowFocusRect, false);
  }
  mUi->manufacturerListView->setAlternatingRowColors(true);
  mUi->fixtureListView->setAlternatingRowColors(true);

  // A search may not begin with white space.
  const QRegularExpression noLeadingSpace(QStringLiteral("^\\S.*$"));
  mUi->manufacturerSearchEdit->setValidator(new QRegularExpressionValidator(noLeadingSpace, this));
  mUi->fixtureSearchEdit->setValidator(new QRegularExpressionValidator(noLeadingSpace, this));

  mManufacturerProxy = new ManufacturerProxyModel(this);
  mFixtureProxy = new FixtureProxyModel(this);
  connect(mUi->manufacturerSearchEdit, &QLineEdit::textChanged, this,
          &FixtureLibraryDialog::SetManufacturerFilterWildcard);
  connect(mUi->fixtureSearchEdit, &QLineEdit::textChanged, this, &FixtureLibraryDialog::SetFixtureFilterWildcard);
  // Empty starting models make sure sourceModel() is never null when the Populate methods replace
  // and delete it.
  mManufacturerProxy->setSourceModel(new QStandardItemModel(mManufacturerProxy));
  mFixtureProxy->setSourceModel(new QStandardItemModel(mFixtureProxy));
  mUi->manufacturerListView->setModel(mManufacturerProxy);
  mUi->fixtureListView->setModel(mFixtureProxy);
  mUi->fixtureListView->SetLibrary(mLibrary);

  connect(mUi->fixtureListView, &QAbstractItemView::doubleClicked, this, &FixtureLibraryDialog::OnDoubleClickFixture);
  // This connect must follow setModel, which creates the selection model. It survives rebuilds
  // because only the proxies' source models change.
  connect(mUi->manufacturerListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FixtureLibraryDialog::OnManufacturerSelectionChanged);
  connect(mUi->fixtureListView, &QAbstractItemView::clicked, this, &FixtureLibraryDialog::OnClickFixture);

  PopulateManufacturerList();
  // The browser starts with no manufacturer chosen and an empty fixture list.
  PopulateFixtureList(kNoManufacturer);

  // A download brings pages a fraction of a second apart: one rebuild for all of them.
  mFollowTimer.setSingleShot(true);
  mFollowTimer.setInterval(300);
  // The timer is single-shot and drives every deferred rebuild from FollowLibrary.
  connect(&mFollowTimer, &QTimer::timeout, this, &FixtureLibraryDialog::RebuildKeepingSelection);
}

FixtureLibraryDialog::~FixtureLibraryDialog() = default;

const char* FixtureLibraryDialog::SourceSettingKey(LibrarySource source) {
  switch (source) {
    case LibrarySource::Local:
      return "LocalFixturesEnabled";
    case LibrarySource::Cloud:
      return "CloudFixturesEnabled";
    case LibrarySource::Production:
      return "ProductionFixturesEnabled";
  }
  // This is reached only for a value that matches none of the three enumerators, and it falls back
  // to the local key.
  RW_ASSERT_MSG(false, "false");
  return "LocalFixturesEnabled";
}

bool FixtureLibraryDialog::IsSourceEnabled(LibrarySource source) {
  return GlobalSettings::value<bool>(SourceSettingKey(source));
}

void FixtureLibraryDialog::SetSourceEnabled(LibrarySource source, bool enabled) {
  GlobalSettings::setValue<bool>(SourceSettingKey(source), enabled);
}

QCheckBox* FixtureLibraryDialog::SetUpSourceBox(const QString& label, const QIcon& icon, LibrarySource source) {
  auto* box = new QCheckBox(label, mStatusBar);
  box->setIcon(icon);
  mStatusBar->addWidget(box);
  const bool enabled = IsSourceEnabled(source);
  // The library's store follows the saved setting before the box shows it, so both agree from the
  // start.
  if (mLibrary != nullptr) mLibrary->EnableStore(source, enabled);
  box->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
  return box;
}

void FixtureLibraryDialog::AddStatusWidget(QWidget* widget, bool permanent) {
  if (permanent) {
    mStatusBar->addPermanentWidget(widget);
  } else {
    mStatusBar->addWidget(widget);
  }
}

void FixtureLibraryDialog::OnLocalSourceToggled(int state) { OnSourceToggled(LibrarySource::Local, state); }
void FixtureLibraryDialog::OnCloudSourceToggled(int state) { OnSourceToggled(LibrarySource::Cloud, state); }
void FixtureLibraryDialog::OnProductionSourceToggled(int state) {
  OnSourceToggled(LibrarySource::Production, state);
}

void FixtureLibraryDialog::OnSourceToggled(LibrarySource source, int state) {
  const bool enabled = state == Qt::Checked;
  if (mLibrary != nullptr) mLibrary->EnableStore(source, enabled);
  SetSourceEnabled(source, enabled);
  RebuildKeepingSelection();
}

void FixtureLibraryDialog::FollowLibrary() {
  // An active timer is left running: calls within 300 ms of the first give one rebuild, 300 ms
  // after that first call.
  if (!mFollowTimer.isActive()) mFollowTimer.start();
}

void FixtureLibraryDialog::RebuildKeepingSelection() {
  // Stopping the timer makes a direct rebuild, such as a source toggle, cancel a pending deferred
  // one.
  mFollowTimer.stop();
  QListView* manufacturers = mUi->manufacturerListView;
  QListView* fixtures = mUi->fixtureListView;
  // The manufacturer is remembered by display text, because the ids in the rebuilt model need not
  // match the old ones.
  const QString remembered = manufacturers->currentIndex().data().toString();
  const QVariant currentFixture = fixtures->currentIndex().data(FixtureListView::FixtureIdRole);
  const int manufacturerScroll = manufacturers->verticalScrollBar()->value();
  const int fixtureScroll = fixtures->verticalScrollBar()->value();
  PopulateManufacturerList();
  QAbstractItemModel* model = mManufacturerProxy->sourceModel();
  const QModelIndexList hits =
      remembered.isEmpty() ? QModelIndexList()
                           : model->match(model->index(0, 0), Qt::DisplayRole, remembered, -1, Qt::MatchExactly);
  const QModelIndex shown = hits.isEmpty() ? QModelIndex() : mManufacturerProxy->mapFromSource(hits.constFirst());
  // A remembered manufacturer that is gone, or hidden by the proxy, maps to an invalid index. The
  // fixture list is then emptied, and the scroll positions are not restored.
  if (!shown.isValid()) {
    PopulateFixtureList(kNoManufacturer);
    return;
  }
  // Making the row current selects it, and that selection change rebuilds the fixture list before
  // the current fixture is looked up below.
  manufacturers->setCurrentIndex(shown);
  // The fixture that was current stays current (without a click: nothing is emitted), and the
  // rows that were in view stay in view (the lists are laid out first, so that the scroll range
  // is that of the new rows).
  if (currentFixture.isValid()) {
    const QModelIndexList again = mFixtureProxy->match(mFixtureProxy->index(0, 0), FixtureListView::FixtureIdRole,
                                                       currentFixture, 1, Qt::MatchExactly);
    if (!again.isEmpty()) fixtures->setCurrentIndex(again.constFirst());
  }
  for (auto [view, scroll] : {std::pair<QListView*, int>{manufacturers, manufacturerScroll}, {fixtures, fixtureScroll}}) {
    view->doItemsLayout();
    view->verticalScrollBar()->setValue(scroll);
  }
}

int FixtureLibraryDialog::SelectedManufacturerId() const {
  const QModelIndexList selected = mUi->manufacturerListView->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return kNoManufacturer;
  bool ok = false;
  int id = selected.constFirst().data(ManufacturerProxyModel::ManufacturerIdRole).toInt(&ok);
  if (!ok) id = 0;
  // Example: with "All Manufacturers" selected and "ab" typed (2 < 3 characters), the result is
  // kNoManufacturer, so the fixture list stays empty.
  if (id == kAllManufacturers && mUi->fixtureSearchEdit->text().size() < kMinimumSearchLength) return kNoManufacturer;
  return id;
}

void FixtureLibraryDialog::PopulateManufacturerList() {
  auto* model = new QStandardItemModel(mManufacturerProxy);
  auto* all = new QStandardItem(tr("All Manufacturers"));
  QFont font = all->font();
  font.setItalic(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  all->setFont(font);
  all->setData(kAllManufacturers, ManufacturerProxyModel::ManufacturerIdRole);
  model->appendRow(all);
  if (mLibrary != nullptr) {
    for (const kel::ManufacturerEntry& entry : mLibrary->GetManufacturers()) {
      auto* item = new QStandardItem(Fe::ToQString(entry.name));
      // The id is the library's manufacturer index, stored as an int.
      item->setData(static_cast<int>(entry.index), ManufacturerProxyModel::ManufacturerIdRole);
      model->appendRow(item);
    }
  }
  QAbstractItemModel* old = mManufacturerProxy->sourceModel();
  mManufacturerProxy->setSourceModel(model);
  // The view's selection model stays; the old model goes once nothing refers to it.
  if (old != nullptr) old->deleteLater();
}

void FixtureLibraryDialog::PopulateFixtureList(int manufacturerId) {
  QString placeholder = tr("Search Fixtures");
  if (manufacturerId == kNoManufacturer)
    placeholder += tr(" (%1 characters minimum)").arg(kMinimumSearchLength);
  mUi->fixtureSearchEdit->setPlaceholderText(placeholder);
  if (manufacturerId == kNoManufacturer) {
    // The wildcard matches nothing, so the list stays empty until a manufacturer is chosen.
    mFixtureProxy->setFilterWildcard(NothingWildcard());
  } else {
    mFixtureProxy->setFilterWildcard(mUi->fixtureSearchEdit->text());
  }

  auto* model = new QStandardItemModel(mFixtureProxy);
  kel::FixtureIndexList rows;
  if (mLibrary != nullptr) {
    // Any negative id, kNoManufacturer included, loads the whole index. Once a search over "All
    // Manufacturers" reaches the minimum length, SetFixtureFilterWildcard can then filter these
    // rows without repopulating.
    rows = manufacturerId < 0 ? mLibrary->GetIndex()
                              : mLibrary->GetManufacturerIndex(static_cast<std::uint64_t>(manufacturerId));
  }
  for (const kel::FixtureIndexEntry& row : rows) {
    const std::uint64_t flags = row.GetFlags();
    const bool locked = (flags & FixtureListView::kLockedFlag) != 0;
    if (locked && !mShowLocked) continue;
    const kel::LibraryFixtureIndex index(row.Id());
    // Rows whose library index does not fit in 56 bits are skipped after the assertion.
    if (!RW_ASSERT_MSG(index.GetIndex() < (1ull << (64 - 8)), "fixtureId.GetIndex() < (1ull << (64 - 8))")) continue;
    // The icon follows the flags in priority order: locked, then production, then workspace
    // (local), and public for the rest.
    const QIcon& icon = locked                                      ? mLockedIcon
                        : (flags & kel::IndexFlagProduction) != 0 ? mProductionIcon
                        : (flags & kel::IndexFlagWorkspace) != 0  ? mLocalIcon
                                                                  : mPublicIcon;
    auto* item = new QStandardItem(icon, kel::FixtureDisplayName(row.Rep()));
    // The id (index plus mode) is what searches and RebuildKeepingSelection match on. The library
    // index feeds FixtureListView::FixtureAt, the flags feed IsLocked, and the listed manufacturer
    // feeds FixtureProxyModel's search filter.
    item->setData(QVariant::fromValue<qulonglong>(kel::FixtureId(index, row.GetMode()).Value()),
                  FixtureListView::FixtureIdRole);
    item->setData(QVariant::fromValue<qulonglong>(index.GetIndex()), FixtureListView::LibraryIndexRole);
    item->setData(QVariant::fromValue<qulonglong>(flags), FixtureListView::IndexFlagsRole);
    item->setData(manufacturerId, FixtureListView::ListedManufacturerRole);
    model->appendRow(item);
  }
  QAbstractItemModel* old = mFixtureProxy->sourceModel();
  mFixtureProxy->setSourceModel(model);
  if (old != nullptr) old->deleteLater();
}

void FixtureLibraryDialog::OnManufacturerSelectionChanged() { PopulateFixtureList(SelectedManufacturerId()); }

void FixtureLibraryDialog::SetManufacturerFilterWildcard(const QString& filter) {
  const QString searchResults = tr("Search results:");
  // Clearing the manufacturer box while the fixture box still shows the search label also clears
  // that box. Its textChanged handler then returns the fixture proxy to text filtering.
  if (filter.isEmpty() && mUi->fixtureSearchEdit->text() == searchResults) mUi->fixtureSearchEdit->clear();
  // Any typing leaves search mode, so the wildcard applies again.
  mManufacturerProxy->SetSearchActive(false);
  mManufacturerProxy->setFilterWildcard(filter);
  // With nothing selected, the first visible row becomes current so that the fixture list has a
  // manufacturer to follow.
  if (mUi->manufacturerListView->selectionModel()->selectedIndexes().isEmpty() && mManufacturerProxy->rowCount() > 0)
    mUi->manufacturerListView->setCurrentIndex(mManufacturerProxy->index(0, 0));
}

void FixtureLibraryDialog::SetFixtureFilterWildcard(const QString& filter) {
  const QString searchResults = tr("Search results:");
  if (filter.isEmpty() && mUi->manufacturerSearchEdit->text() == searchResults) mUi->manufacturerSearchEdit->clear();
  mFixtureProxy->SetSearchResults(nullptr);
  // Below the minimum length under "All Manufacturers", this hides every row without rebuilding
  // the list.
  if (SelectedManufacturerId() == kNoManufacturer) {
    mFixtureProxy->setFilterRegularExpression(MatchNothing());
  } else {
    mFixtureProxy->setFilterWildcard(filter);
  }
}

void FixtureLibraryDialog::ShowSearchResults(const kel::FixtureAttributes& criteria) {
  // Setting both texts first runs the two filter slots, which leave search mode. Search mode is
  // entered afterwards, so it is not undone.
  mUi->manufacturerSearchEdit->setText(tr("Search results:"));
  mUi->fixtureSearchEdit->setText(tr("Search results:"));
  const SearchResultMap results = mLibrary != nullptr ? mLibrary->SearchByAttributes(criteria) : SearchResultMap();
  mManufacturerProxy->SetSearchResults(results);
  // The fixture proxy keeps a pointer to the manufacturer proxy's own copy of the results. That
  // copy is a member and lives as long as the proxy.
  mFixtureProxy->SetSearchResults(&mManufacturerProxy->SearchResults());
}

void FixtureLibraryDialog::OnClickFixture(const QModelIndex& index) {
  // Locked rows never emit FixtureSelected.
  if (FixtureListView::IsLocked(index)) return;
  const rw::ComPtr<kel::FixtureClass> fixtureClass = mUi->fixtureListView->FixtureAt(index);
  if (fixtureClass) emit FixtureSelected(fixtureClass.get());
}

void FixtureLibraryDialog::OnDoubleClickFixture(const QModelIndex&) {}
