// FixtureLibraryDialog: the library browser in the "Fixture Library" dock. Two lists side by side,
// manufacturers and their fixtures, each with a search box; a status bar with one check box per
// fixture source; a click on a usable fixture emits FixtureSelected, a drag carries it to the
// workspace; and the result of a similarity search.
#pragma once

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/FixtureBrowserLibrary.h"
#include "app/FixtureLibraryProxies.h"

class QCheckBox;
class QStandardItemModel;
class QStatusBar;

namespace Ui {
class FixtureLibraryDialog;
}

Q_DECLARE_METATYPE(kel::FixtureClass*)

class FixtureLibraryDialog : public QWidget {
  Q_OBJECT

 public:
  // The fewest characters a search over all manufacturers needs.
  static constexpr int kMinimumSearchLength = 3;
  // The value of ManufacturerIdRole for "All Manufacturers", and the id of "nothing selected".
  static constexpr int kAllManufacturers = -1;
  static constexpr int kNoManufacturer = -2;

  // showLocked: locked fixtures are listed with the lock icon instead of hidden. The library is
  // not owned and must outlive the browser.
  FixtureLibraryDialog(bool showLocked, FixtureBrowserLibrary* library, QWidget* parent = nullptr);
  ~FixtureLibraryDialog() override;

  // Adds a widget to the status bar: right-aligned when permanent.
  void AddStatusWidget(QWidget* widget, bool permanent);
  QStatusBar* StatusBar() const { return mStatusBar; }
  // Shows the fixtures similar to the pattern (the library's attribute search).
  void ShowSearchResults(const kel::FixtureAttributes& criteria);

  // The setting key of a source ("LocalFixturesEnabled", ...).
  static const char* SourceSettingKey(LibrarySource source);
  static bool IsSourceEnabled(LibrarySource source);
  static void SetSourceEnabled(LibrarySource source, bool enabled);

  // The manufacturer id the fixture list is built for: kNoManufacturer when nothing is selected,
  // or when "All Manufacturers" is selected and the fixture search is shorter than the minimum.
  int SelectedManufacturerId() const;

 signals:
  // A click on a usable fixture; the class is held only while the signal runs.
  void FixtureSelected(kel::FixtureClass* fixtureClass);

 public slots:
  // The library's content changed (a synchronisation stored or removed fixtures): the lists are
  // rebuilt shortly, as a source toggle rebuilds them, keeping the selected manufacturer, the
  // search texts, the current fixture and the scroll positions. Calls close together make one
  // rebuild.
  void FollowLibrary();

 private slots:
  void OnLocalSourceToggled(int state);
  void OnCloudSourceToggled(int state);
  void OnProductionSourceToggled(int state);
  void SetManufacturerFilterWildcard(const QString& filter);
  void SetFixtureFilterWildcard(const QString& filter);
  void OnManufacturerSelectionChanged();
  void OnClickFixture(const QModelIndex& index);
  void OnDoubleClickFixture(const QModelIndex& index);

 private:
  QCheckBox* SetUpSourceBox(const QString& label, const QIcon& icon, LibrarySource source);
  void OnSourceToggled(LibrarySource source, int state);
  // Rebuilds the manufacturer list and selects the manufacturer of the same display text again
  // (the fixture list follows the selection; nothing selected when it is gone).
  void RebuildKeepingSelection();
  void PopulateManufacturerList();
  void PopulateFixtureList(int manufacturerId);

  std::unique_ptr<Ui::FixtureLibraryDialog> mUi;
  FixtureBrowserLibrary* mLibrary;
  ManufacturerProxyModel* mManufacturerProxy = nullptr;
  FixtureProxyModel* mFixtureProxy = nullptr;
  bool mShowLocked;
  QStatusBar* mStatusBar = nullptr;
  QCheckBox* mProductionBox = nullptr;
  QCheckBox* mCloudBox = nullptr;
  QCheckBox* mLocalBox = nullptr;
  QIcon mLockedIcon, mProductionIcon, mPublicIcon, mLocalIcon;
  QTimer mFollowTimer;
};
