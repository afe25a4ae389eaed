// Modes and wheels of the editable fixture.
#include "editor/data/Fixture.h"

#include <algorithm>

#include "editor/data/Cell.h"
#include "platform/Assert.h"

namespace Fe {

Fixture::Fixture(const std::string& userName, QObject* parent)
    : QObject(parent), mGuid(sys::ClassId::CreateUnique()), mUserName(userName) {}

Mode* Fixture::GetMode(int i) const {
  // The assert's result decides the path, so a bad index is reported and answered with null
  // instead of reading past the array; the returned Mode is changeable even from a const fixture.
  if (!RW_ASSERT_MSG(i >= 0 && i < GetModeCount(), "i < mCount")) return nullptr;
  return mModes[static_cast<std::uint32_t>(i)];
}

Mode* Fixture::AddMode(const kel::FixtureModeDefn& mode) {
  // The pointer returned is the one stored in mModes, so edits through it change this fixture.
  auto* added = new Mode(mode);
  mModes.Add(added);
  return added;
}

void Fixture::AddMode(Mode* mode) {
  if (!RW_ASSERT(mode != nullptr)) return;
  mModes.Add(mode);
}

void Fixture::RemoveMode(int i) {
  if (!RW_ASSERT(i >= 0 && i < GetModeCount())) return;
  mModes.RemoveRange(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i) + 1, true);
}

AttributeValuesList* Fixture::GetWheel(int i) {
  if (!RW_ASSERT(i >= 0 && i < GetWheelCount())) return nullptr;
  // The pointer goes into the vector itself, so AddWheel or RemoveWheel can leave it dangling.
  return &mWheels[static_cast<std::size_t>(i)];
}

const AttributeValuesList* Fixture::GetWheel(int i) const { return const_cast<Fixture*>(this)->GetWheel(i); }

AttributeValuesList& Fixture::AddWheel(const AttributeValuesList& wheel) {
  return mWheels.emplace_back(wheel);
}

bool Fixture::HasWheelNamed(const KEP::String& name, const AttributeValuesList* except) const {
  return std::any_of(mWheels.begin(), mWheels.end(), [&](const AttributeValuesList& wheel) {
    // except is compared by address, so a wheel can rule itself out while another wheel with the
    // same name still counts.
    return &wheel != except && wheel.mName == name;
  });
}

void Fixture::RenameWheel(AttributeValuesList& wheel, const KEP::String& name) {
  // The old name is copied before SetName, because GetName returns a reference that SetName
  // overwrites, and then no reference would match.
  const KEP::String old = wheel.GetName();
  wheel.SetName(name);
  for (int m = 0; m < GetModeCount(); ++m) {
    const Mode& mode = *mModes[static_cast<std::uint32_t>(m)];
    for (int c = 0; c < mode.GetCellCount(); ++c) {
      for (Attribute& attribute : mode.mCells[static_cast<std::uint32_t>(c)]->mAttributes) {
        // Views are compared, not KEP::String with ==, so only the exact old name is replaced; a
        // reference that differs only in ASCII case stays as it is.
        if (attribute.mWheelRef.View() == old.View()) attribute.mWheelRef = name;
      }
    }
  }
}

void Fixture::RemoveWheel(int i) {
  if (!RW_ASSERT(i >= 0 && i < GetWheelCount())) return;
  // Later wheels move down one index, so their indexes and any pointers to them change.
  mWheels.erase(mWheels.begin() + i);
}

std::set<KEP::String> Fixture::GetWheelNames() const {
  std::set<KEP::String> names;
  // The set keeps one copy of a repeated name.
  for (const AttributeValuesList& wheel : mWheels) names.insert(wheel.mName);
  return names;
}

}  // namespace Fe
