// FixtureListView: the browser's fixture list. A row that is not locked can be dragged out: the
// payload is the fixture class's native file bytes under "lumatide/fixture", which the workspace
// tree accepts.
#pragma once

#include <QListView>

#include "platform/ComPtr.h"

class FixtureBrowserLibrary;
class QMimeData;

namespace kel {
class FixtureClass;
}

class FixtureListView : public QListView {
  Q_OBJECT

 public:
  // The roles of the fixture rows.
  enum Role : int {
    FixtureIdRole = Qt::UserRole,
    LibraryIndexRole = Qt::UserRole + 1,
    IndexFlagsRole = Qt::UserRole + 2,
    ListedManufacturerRole = Qt::UserRole + 3,
  };
  // Bit 0 of the index flags: the fixture may not be used by this account.
  static constexpr std::uint64_t kLockedFlag = 1;

  explicit FixtureListView(QWidget* parent = nullptr);

  // The library the rows come from (not owned; null: no row has a class).
  void SetLibrary(FixtureBrowserLibrary* library) { mLibrary = library; }
  static bool IsLocked(const QModelIndex& index);
  // The class of the row's library index (0 when unreadable), or null.
  rw::ComPtr<kel::FixtureClass> FixtureAt(const QModelIndex& index) const;
  // The drag payload of the row: null for a locked row, a row without a class or a class that
  // cannot be written. The caller owns it.
  QMimeData* PayloadFor(const QModelIndex& index) const;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  FixtureBrowserLibrary* mLibrary = nullptr;
};
