// The common bases of the editor's editable fixture records (namespace Fe). Items are told apart
// by their kind value or by a dynamic cast from FixtureEditorDataItem.
#pragma once

namespace Fe {

// Kind values of the concrete records.
enum DataKind : int {
  kFixtureKind = 0,
  kModeKind = 1,
  kCellKind = 2,
  kAttributeKind = 3,
  kAttributeValuesListKind = 4,
};

class AbstractViewData {
 public:
  virtual ~AbstractViewData() = default;
  virtual int GetKind() const = 0;

 protected:
  AbstractViewData() = default;
  AbstractViewData(const AbstractViewData&) = default;
  AbstractViewData& operator=(const AbstractViewData&) = default;
};

class FixtureEditorDataItem : public AbstractViewData {
 public:
  int GetKind() const override = 0;

 protected:
  FixtureEditorDataItem() = default;
  FixtureEditorDataItem(const FixtureEditorDataItem&) = default;
  FixtureEditorDataItem& operator=(const FixtureEditorDataItem&) = default;
};

}  // namespace Fe
