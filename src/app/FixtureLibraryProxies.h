// The filters in front of the library browser's two lists. Both filter case-insensitively on the
// display text and keep the library's order. After a similarity search the manufacturer proxy
// shows only manufacturers with results, and the fixture proxy only their resulting modes.
#pragma once

#include <QSortFilterProxyModel>

#include "library/FixtureStore.h"

// Manufacturer id -> the matching FixtureIds.
using SearchResultMap = kel::FixtureSearchResult;

class ManufacturerProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  static constexpr int ManufacturerIdRole = Qt::UserRole;

  explicit ManufacturerProxyModel(QObject* parent = nullptr);
  // Copies the map and enters search mode.
  void SetSearchResults(const SearchResultMap& results);
  void SetSearchActive(bool active);
  bool SearchActive() const { return mSearchActive; }
  const SearchResultMap& SearchResults() const { return mSearchResults; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  SearchResultMap mSearchResults;
  bool mSearchActive = false;
};

class FixtureProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FixtureProxyModel(QObject* parent = nullptr);
  // The search results the rows are tested against (not owned), or null for the text filter.
  void SetSearchResults(const SearchResultMap* results);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  const SearchResultMap* mSearchResults = nullptr;
};
