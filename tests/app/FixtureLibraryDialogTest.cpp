// The library browser over real member stores: source boxes, the search minimum, the validator,
// locked rows, the drag payload, source toggling and the similarity search. Both list models are
// watched by QAbstractItemModelTester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "AppTestSupport.h"
#include "app/FixtureLibraryDialog.h"
#include "app/FixtureListView.h"
#include "base/settings/CloudServers.h"
#include "base/settings/GlobalSettings.h"
#include "editor/data/Fixture.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "fixture/FixtureClass.h"
#include "library/MemBasedFixtureStore.h"

namespace {

// Reads the spot class from the test data folder and moves the read result into a ComPtr; every
// class the stores hold starts as this spot, so each one lists the same modes.
rw::ComPtr<kel::FixtureClass> Spot() {
  auto read = kel::LoadTwfixFile(KEP::ToKepString(QStringLiteral(RW_TEST_DATA_DIR "/twfix/spot.twfix")));
  return rw::ComPtr<kel::FixtureClass>(read.Take());
}

// Row counts below are multiples of this: every store entry is a copy of the spot, so each named
// fixture adds this many rows to the fixture list.
int SpotModes() { return Fe::Fixture(*Spot()).GetModeCount(); }

// A class like the spot with its own GUID, name, manufacturer and flags.
rw::ComPtr<kel::FixtureClass> Variant(const char* manufacturer, const char* name, std::uint32_t flags = 0) {
  Fe::Fixture fixture(*Spot());
  // A fresh class id on each call keeps every variant a distinct class, even though all copy the
  // same spot.
  fixture.SetGuid(sys::ClassId::CreateUnique());
  fixture.SetName(KEP::ToKepString(QString::fromLatin1(name)));
  fixture.SetManufacturer(KEP::ToKepString(QString::fromLatin1(manufacturer)));
  rw::ComPtr<kel::FixtureClass> made(fixture.ToFixtureClass());
  // The flags go on the converted class, not on the Fixture wrapper; SetUp passes 1 for the one
  // entry the tests expect to be locked.
  made->flags = flags;
  return made;
}

class FixtureLibraryDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    rwtest::EnsureShellApplication();
    // Index 1 is the server the source boxes label "Public"; tests that switch servers set it back
    // to 1 before they end.
    SetFixtureCloudServerIndex(1);
    // Source enablement is static and outlives a dialog, and the tests switch sources off, so each
    // test starts with all three on again.
    for (LibrarySource s : {LibrarySource::Local, LibrarySource::Cloud, LibrarySource::Production})
      FixtureLibraryDialog::SetSourceEnabled(s, true);
    // Acme ends up with Spotlight and Wash in the workspace and Strobe in production, while
    // Borealis exists only in the cloud store; the toggling tests depend on this split.
    mWorkspace.Add(Variant("Acme", "Spotlight").get());
    mWorkspace.Add(Variant("Acme", "Wash").get());
    mCloud.Add(Variant("Borealis", "Beam").get());
    mCloud.Add(Variant("Borealis", "Secret Spot", 1).get());  // locked
    mProduction.Add(Variant("Acme", "Strobe").get());
  }

  // The testers are declared after the dialog, so they are destroyed before it and before the
  // models it owns.
  struct Browser {
    std::unique_ptr<FixtureLibraryDialog> dialog;
    QListView* manufacturers;
    FixtureListView* fixtures;
    QLineEdit* fixtureSearch;
    std::unique_ptr<QAbstractItemModelTester> manufacturerTester, fixtureTester;
  };
  Browser Make(bool showLocked) {
    Browser b;
    // showLocked decides whether locked classes are listed at all; the locked-row test runs both
    // ways.
    b.dialog = std::make_unique<FixtureLibraryDialog>(showLocked, &mLibrary);
    b.manufacturers = b.dialog->findChild<QListView*>("manufacturerListView");
    b.fixtures = b.dialog->findChild<FixtureListView*>("fixtureListView");
    b.fixtureSearch = b.dialog->findChild<QLineEdit*>("fixtureSearchEdit");
    // Warning mode reports model inconsistencies as warnings instead of aborting the test.
    b.manufacturerTester = std::make_unique<QAbstractItemModelTester>(
        b.manufacturers->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    b.fixtureTester = std::make_unique<QAbstractItemModelTester>(
        b.fixtures->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    return b;
  }
  // Reads the column-0 display text of every row of the view's current model.
  static QStringList Rows(QAbstractItemView* view) {
    QStringList rows;
    for (int r = 0; r < view->model()->rowCount(); ++r) rows << view->model()->index(r, 0).data().toString();
    return rows;
  }
  static void SelectManufacturer(Browser& b, const QString& name) {
    // Looks for exactly one exact display-text match from row 0; making it current is what refills
    // the fixture list.
    const QModelIndexList hits =
        b.manufacturers->model()->match(b.manufacturers->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    ASSERT_EQ(hits.size(), 1) << name.toStdString();
    b.manufacturers->setCurrentIndex(hits.constFirst());
  }

  kel::MemBasedFixtureStore mWorkspace, mCloud, mProduction;
  // Declared after the three stores, so they already exist when the composite library takes their
  // addresses.
  CompositeBrowserLibrary mLibrary{&mWorkspace, &mCloud, &mProduction};
};

QStringList BoxLabels(FixtureLibraryDialog& dialog) {
  QStringList labels;
  // Lists the status-bar check boxes in the order findChildren returns them.
  for (QCheckBox* box : dialog.StatusBar()->findChildren<QCheckBox*>()) labels << box->text();
  return labels;
}

TEST_F(FixtureLibraryDialogTest, SourceBoxesFollowTheServerAndTheSettings) {
  // Switched off before the dialog is built, so the cloud box starts unchecked and Borealis, which
  // lives only in the cloud store, is left out.
  FixtureLibraryDialog::SetSourceEnabled(LibrarySource::Cloud, false);
  {
    Browser b = Make(false);
    EXPECT_EQ(BoxLabels(*b.dialog), QStringList({"Production", "Public", "Local"}));
    EXPECT_FALSE(b.dialog->findChild<QCheckBox*>("cloudSourceBox")->isChecked());
    EXPECT_TRUE(b.dialog->findChild<QCheckBox*>("localSourceBox")->isChecked());
    // The cloud store is out: Borealis is not listed.
    EXPECT_EQ(Rows(b.manufacturers), QStringList({"All Manufacturers", "Acme"}));
    // Checking the box writes the static setting and re-lists the manufacturers at once.
    b.dialog->findChild<QCheckBox*>("cloudSourceBox")->setChecked(true);
    EXPECT_TRUE(FixtureLibraryDialog::IsSourceEnabled(LibrarySource::Cloud));
    EXPECT_EQ(Rows(b.manufacturers), QStringList({"All Manufacturers", "Acme", "Borealis"}));
  }
  // On server 0 the test expects no separate production box: only the cloud box, labelled with the
  // active server's name, and the local box remain.
  SetFixtureCloudServerIndex(0);
  Browser b = Make(false);
  EXPECT_EQ(BoxLabels(*b.dialog), QStringList({"Production", "Local"}));  // the active server's name
  EXPECT_EQ(b.dialog->findChild<QCheckBox*>("productionSourceBox"), nullptr);
}

TEST_F(FixtureLibraryDialogTest, AllManufacturersNeedsThreeCharactersAndSearchesRefuseLeadingSpace) {
  Browser b = Make(false);
  EXPECT_EQ(b.fixtureSearch->placeholderText(), "Search Fixtures (3 characters minimum)");
  SelectManufacturer(b, "All Manufacturers");
  // With "All Manufacturers" selected, nothing is listed until the search has three characters.
  EXPECT_TRUE(Rows(b.fixtures).isEmpty());
  // The leading space is dropped and "sp" has only two characters, so the list stays empty.
  QTest::keyClicks(b.fixtureSearch, " sp");
  EXPECT_EQ(b.fixtureSearch->text(), "sp");  // the leading space was refused
  EXPECT_TRUE(Rows(b.fixtures).isEmpty());
  // "spo" also matches Secret Spot, but that class is locked and hidden while showLocked is false,
  // so only Spotlight's modes are left.
  QTest::keyClicks(b.fixtureSearch, "o");
  EXPECT_EQ(Rows(b.fixtures).size(), SpotModes());  // Spotlight's modes only
  EXPECT_TRUE(Rows(b.fixtures).constFirst().startsWith("Spotlight"));

  // Cleared first so no leftover filter narrows Acme's rows.
  b.fixtureSearch->clear();
  SelectManufacturer(b, "Acme");
  EXPECT_EQ(b.fixtureSearch->placeholderText(), "Search Fixtures");
  // Workspace rows first, then the production copy's, each with its source's mark.
  const QStringList acme = Rows(b.fixtures);
  // Spotlight, Wash and Strobe each add one row per spot mode.
  ASSERT_EQ(acme.size(), 3 * SpotModes());
  EXPECT_TRUE(acme.constLast().startsWith("Strobe"));
  // The last row belongs to Strobe, the production copy, so its flags carry the production bit.
  const QModelIndex last = b.fixtures->model()->index(acme.size() - 1, 0);
  EXPECT_EQ(last.data(FixtureListView::IndexFlagsRole).toULongLong() & kel::IndexFlagProduction,
            kel::IndexFlagProduction);
}

TEST_F(FixtureLibraryDialogTest, LockedRowsAreHiddenOrInertAndOthersDragTheirFileBytes) {
  // Hidden for the unprivileged pass and listed but inert for the privileged one.
  for (bool privileged : {false, true}) {
    SCOPED_TRACE(privileged);
    Browser b = Make(privileged);
    SelectManufacturer(b, "Borealis");
    const QStringList rows = Rows(b.fixtures);
    const bool listsLocked = rows.join("|").contains("Secret Spot");
    EXPECT_EQ(listsLocked, privileged);

    QSignalSpy selected(b.dialog.get(), &FixtureLibraryDialog::FixtureSelected);
    // Checks, row by row, that a lock, a null payload and no selection signal all go together.
    for (int r = 0; r < rows.size(); ++r) {
      const QModelIndex index = b.fixtures->model()->index(r, 0);
      const bool locked = FixtureListView::IsLocked(index);
      EXPECT_EQ(locked, rows[r].startsWith("Secret Spot"));
      // Every row has its source's or the lock's icon.
      EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).isNull());
      // Owned here; PayloadFor is expected to return null for a locked row.
      std::unique_ptr<QMimeData> payload(b.fixtures->PayloadFor(index));
      // Emitting clicked directly stands in for a user click; only unlocked rows should raise
      // FixtureSelected.
      emit b.fixtures->clicked(index);
      if (locked) {
        EXPECT_EQ(payload, nullptr);
        continue;
      }
      ASSERT_NE(payload, nullptr);
      std::string bytes;
      // The payload must equal the saved bytes of the class behind the row and must read back as a
      // fixture.
      ASSERT_TRUE(b.fixtures->FixtureAt(index)->SaveToBytes(bytes));
      EXPECT_EQ(payload->data(TreeWorkSpaceModel::kFixtureMimeType), QByteArray::fromStdString(bytes));
      EXPECT_TRUE(TreeWorkSpaceModel::ReadFixturePayload(payload->data(TreeWorkSpaceModel::kFixtureMimeType)));
    }
    // Borealis has Beam and Secret Spot; only Beam's modes can be selected, so both passes expect
    // exactly this many signals.
    const int unlocked = SpotModes();
    EXPECT_EQ(selected.count(), unlocked);
  }
}

TEST_F(FixtureLibraryDialogTest, ToggledSourceKeepsTheManufacturerWhileItStillExists) {
  Browser b = Make(false);
  SelectManufacturer(b, "Acme");
  auto* local = b.dialog->findChild<QCheckBox*>("localSourceBox");
  // Turning off the local source removes Spotlight and Wash, but Strobe keeps Acme listed and
  // selected, leaving one class's modes.
  local->setChecked(false);
  EXPECT_FALSE(FixtureLibraryDialog::IsSourceEnabled(LibrarySource::Local));
  EXPECT_EQ(b.manufacturers->currentIndex().data().toString(), "Acme");  // production still has Acme
  EXPECT_EQ(Rows(b.fixtures).size(), SpotModes());

  SelectManufacturer(b, "Borealis");
  // Borealis exists only in the cloud store, so turning that off removes the row, clears the
  // current index and empties the list.
  b.dialog->findChild<QCheckBox*>("cloudSourceBox")->setChecked(false);
  EXPECT_FALSE(b.manufacturers->currentIndex().isValid());
  EXPECT_TRUE(Rows(b.fixtures).isEmpty());
}

TEST_F(FixtureLibraryDialogTest, SimilaritySearchShowsOnlyMatchingManufacturersAndModes) {
  Browser b = Make(false);
  // Searches by the spot's definition; both search boxes switch to the results caption.
  b.dialog->ShowSearchResults(Spot()->definition);
  auto* manufacturerSearch = b.dialog->findChild<QLineEdit*>("manufacturerSearchEdit");
  EXPECT_EQ(manufacturerSearch->text(), "Search results:");
  EXPECT_EQ(b.fixtureSearch->text(), "Search results:");
  // Member stores without a database search nothing: no manufacturer, not even "All".
  EXPECT_TRUE(Rows(b.manufacturers).isEmpty());
  EXPECT_FALSE(b.manufacturers->currentIndex().isValid());
  // Emptying one box leaves search mode and empties the other.
  manufacturerSearch->clear();
  EXPECT_TRUE(b.fixtureSearch->text().isEmpty());
  // With search mode left and all sources on, the rows are All Manufacturers, Acme and Borealis.
  EXPECT_EQ(Rows(b.manufacturers).size(), 3);
}

TEST(FixtureProxyModelTest, SearchMapSelectsListedManufacturersModes) {
  QStandardItemModel source;
  const auto add = [&](const char* text, int manufacturer, std::uint64_t id) {
    auto* item = new QStandardItem(QString::fromLatin1(text));
    item->setData(manufacturer, FixtureListView::ListedManufacturerRole);
    item->setData(QVariant::fromValue<qulonglong>(id), FixtureListView::FixtureIdRole);
    source.appendRow(item);
  };
  // Manufacturer 5 owns ids 0x100 and 0x101, and manufacturer 6 owns 0x200.
  add("a", 5, 0x100);
  add("b", 5, 0x101);
  add("c", 6, 0x200);
  FixtureProxyModel proxy;
  QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
  proxy.setSourceModel(&source);
  // No row text matches "z", so the proxy starts out empty.
  proxy.setFilterWildcard("z");
  EXPECT_EQ(proxy.rowCount(), 0);
  // Manufacturer 5 keeps only 0x101, and 6 asks for an id it does not list, so "b" is the only row
  // that survives.
  const SearchResultMap results{{5, {kel::FixtureId(0x101)}}, {6, {kel::FixtureId(0x999)}}};
  proxy.SetSearchResults(&results);  // the wildcard is ignored meanwhile
  ASSERT_EQ(proxy.rowCount(), 1);
  EXPECT_EQ(proxy.index(0, 0).data().toString(), "b");

  ManufacturerProxyModel manufacturers;
  QStandardItemModel names;
  // The row for 7 gets no entry in the results, so it is filtered out.
  for (int id : {-1, 5, 7}) {
    auto* item = new QStandardItem(QString::number(id));
    item->setData(id, ManufacturerProxyModel::ManufacturerIdRole);
    names.appendRow(item);
  }
  manufacturers.setSourceModel(&names);
  // The key for "All" is -1 cast to unsigned 64 bits, and it still has to match the int -1 stored
  // on the row.
  manufacturers.SetSearchResults({{5, {}}, {static_cast<std::uint64_t>(-1), {}}});
  EXPECT_EQ(manufacturers.rowCount(), 2);  // "All" (-1) only because the search returned it
}

}  // namespace
