/*
 * Filters the browser's two lists. Each proxy either defers to QSortFilterProxyModel's
 * case-insensitive text filter or, in search mode, tests rows against a SearchResultMap. The
 * manufacturer proxy owns a copy of the map, and the fixture proxy reads that copy through a
 * pointer.
 */
#include "app/FixtureLibraryProxies.h"

#include "app/FixtureListView.h"

namespace {

void SetUpFilter(QSortFilterProxyModel& proxy) {
  proxy.setDynamicSortFilter(true);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
}

}  // namespace

ManufacturerProxyModel::ManufacturerProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
  SetUpFilter(*this);
}

void ManufacturerProxyModel::SetSearchResults(const SearchResultMap& results) {
  mSearchResults = results;
  mSearchActive = true;
  invalidateFilter();
}

void ManufacturerProxyModel::SetSearchActive(bool active) {
  // An unchanged state skips the refilter.
  if (mSearchActive == active) return;
  mSearchActive = active;
  invalidateFilter();
}

bool ManufacturerProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!mSearchActive) return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  // The id is an int (-1 for "All Manufacturers"), sign-extended as the map's keys are.
  const auto id = static_cast<std::uint64_t>(static_cast<std::int64_t>(index.data(ManufacturerIdRole).toInt()));
  // Example: "All Manufacturers" stores -1, which becomes 0xFFFFFFFFFFFFFFFF here and is shown
  // only if the map has that key.
  return mSearchResults.count(id) != 0;
}

FixtureProxyModel::FixtureProxyModel(QObject* parent) : QSortFilterProxyModel(parent) { SetUpFilter(*this); }

void FixtureProxyModel::SetSearchResults(const SearchResultMap* results) {
  mSearchResults = results;
  invalidateFilter();
}

bool FixtureProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (mSearchResults == nullptr) return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  const auto manufacturer = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(index.data(FixtureListView::ListedManufacturerRole).toInt()));
  const auto found = mSearchResults->find(manufacturer);
  // A fixture shows only when its listed manufacturer has results and its FixtureId is among them.
  if (found == mSearchResults->end()) return false;
  return found->second.count(kel::FixtureId(index.data(FixtureListView::FixtureIdRole).toULongLong())) != 0;
}
