/*
 * Lets a fixture row be looked up in the library and dragged out. FixtureAt resolves a row's
 * stored library index, and PayloadFor serialises that class into mime data for startDrag.
 */
#include "app/FixtureListView.h"

#include <QDrag>
#include <QMimeData>

#include "app/FixtureBrowserLibrary.h"
#include "editor/workspace/TreeWorkSpaceModel.h"

FixtureListView::FixtureListView(QWidget* parent) : QListView(parent) {}

bool FixtureListView::IsLocked(const QModelIndex& index) {
  return (index.data(IndexFlagsRole).toULongLong() & kLockedFlag) != 0;
}

rw::ComPtr<kel::FixtureClass> FixtureListView::FixtureAt(const QModelIndex& index) const {
  if (mLibrary == nullptr || !index.isValid()) return nullptr;
  return mLibrary->ClassById(kel::LibraryFixtureIndex(index.data(LibraryIndexRole).toULongLong()));
}

QMimeData* FixtureListView::PayloadFor(const QModelIndex& index) const {
  // Invalid and locked rows, a missing class and a failed save all give no payload, so no drag
  // starts.
  if (!index.isValid() || IsLocked(index)) return nullptr;
  const rw::ComPtr<kel::FixtureClass> fixtureClass = FixtureAt(index);
  std::string bytes;
  if (!fixtureClass || !fixtureClass->SaveToBytes(bytes)) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(TreeWorkSpaceModel::kFixtureMimeType),
                QByteArray(bytes.data(), static_cast<int>(bytes.size())));
  return data;
}

void FixtureListView::startDrag(Qt::DropActions) {
  QMimeData* data = PayloadFor(currentIndex());
  if (data == nullptr) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // The drag uses the current row and offers only a move; the QDrag is parented to the view.
  drag->exec(Qt::MoveAction);
}
