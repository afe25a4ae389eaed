// Fe::Fixture: the editable copy of a fixture class that the editor panes, item models and
// workspace nodes change in place, checked by its own integrity report and turned back into a
// new fixture class on save.
#pragma once

#include <QObject>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "base/sys/ClassID.h"
#include "base/util/Array.h"
#include "editor/data/AttributeValuesList.h"
#include "editor/data/EditorDataItem.h"
#include "editor/data/Mode.h"
#include "kep/string/KEPString.h"

namespace kel {
class FixtureClass;
class FixtureModeDefn;
}  // namespace kel

namespace Fe {

class Fixture : public QObject, public FixtureEditorDataItem {
  Q_OBJECT

 public:
  // A new fixture of the user: a new GUID, no history, empty names, no modes and no wheels.
  explicit Fixture(const std::string& userName, QObject* parent = nullptr);
  // The editable copy of the class (only read): GUID, id history, user, names, modes and the
  // shared value lists as wheels (in name order, span 0..255).
  explicit Fixture(const kel::FixtureClass& fixtureClass, QObject* parent = nullptr);
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  int GetKind() const override { return kFixtureKind; }

  const sys::ClassId& GetGuid() const { return mGuid; }
  // Stores the GUID; the code that replaces it emits GUIDChanged().
  void SetGuid(const sys::ClassId& guid) { mGuid = guid; }
  const std::vector<sys::ClassId>& GetIdHistory() const { return mIdHistory; }
  void SetIdHistory(const std::vector<sys::ClassId>& history) { mIdHistory = history; }
  const std::string& GetUserName() const { return mUserName; }
  void SetUserName(const std::string& name) { mUserName = name; }
  const KEP::String& GetName() const { return mName; }
  void SetName(const KEP::String& name) { mName = name; }
  const KEP::String& GetManufacturer() const { return mManufacturer; }
  void SetManufacturer(const KEP::String& name) { mManufacturer = name; }

  int GetModeCount() const { return static_cast<int>(mModes.Count()); }
  // The mode at i; asserts "i < mCount" and answers null for a bad index.
  Mode* GetMode(int i) const;
  // Appends a new mode made from the definition.
  Mode* AddMode(const kel::FixtureModeDefn& mode);
  // Appends the mode (taken over; null is reported and ignored).
  void AddMode(Mode* mode);
  // Deletes the mode at i (a bad index is reported and ignored).
  void RemoveMode(int i);

  int GetWheelCount() const { return static_cast<int>(mWheels.size()); }
  // The wheel at i, changeable in place; null (reported) for a bad index.
  AttributeValuesList* GetWheel(int i);
  const AttributeValuesList* GetWheel(int i) const;
  // Appends a copy and returns the stored element (valid until the wheel vector changes).
  AttributeValuesList& AddWheel(const AttributeValuesList& wheel);
  // Erases the wheel at i; later wheels move down. A bad index is reported and ignored.
  void RemoveWheel(int i);
  // The wheels' names, distinct, in case-sensitive order.
  std::set<KEP::String> GetWheelNames() const;
  // Renames the wheel (one of this fixture's) and every attribute that refers to it by its old
  // name (exact, case-sensitive, as the integrity check matches them), so that no reference is
  // left naming no wheel. The caller checks that the new name is free and not empty.
  void RenameWheel(AttributeValuesList& wheel, const KEP::String& name);
  // Whether a wheel other than except is named name (KEP::String equality: ASCII letter case is
  // ignored).
  bool HasWheelNamed(const KEP::String& name, const AttributeValuesList* except = nullptr) const;

  // Writes the integrity report ("\r\n" line ends, names as UTF-8) and tells whether the fixture
  // passed. Never throws and never changes the fixture.
  bool CheckIntegrity(std::ostream& out) const;
  // The same result, with nothing written anywhere.
  bool IsValid() const;

  // A new fixture class (reference count 0: the caller takes the first reference) built from the
  // records, with flags 0 when IsValid() and 2 otherwise; every property the editor does not
  // carry takes the class's defaults. The fixture is not changed.
  kel::FixtureClass* ToFixtureClass() const;

  sys::ClassId mGuid;
  std::vector<sys::ClassId> mIdHistory;
  std::string mUserName;
  KEP::String mName;
  KEP::String mManufacturer;
  utl::IndirectArray<Mode> mModes{0, 0, 8, true, true};
  std::vector<AttributeValuesList> mWheels;

 signals:
  void GUIDChanged();
};

}  // namespace Fe
