// The id arithmetic, the index rows of a fixture class and the text a row is shown by.
#include "library/FixtureStore.h"

#include "platform/Assert.h"

namespace kel {

FixtureId::FixtureId(LibraryFixtureIndex index, std::uint8_t mode) {
  RW_ASSERT_MSG(index.GetIndex() < (1ull << (64 - 8)), "fixtureId.GetIndex() < (1ull << (64 - 8))");
  // The mode byte fills the low eight bits as it is (0-255). Taken as a signed byte, a mode of 128
  // or more would subtract from the index and name a mode of the fixture before it.
  mValue = (index.GetIndex() << 8) | mode;
}

FixtureSearchResult FixtureStore::SearchByAttributes(const FixtureAttributes&) { return {}; }

std::optional<StoredFixtureNames> FixtureStore::FindNamesByGuid(const sys::ClassId& guid) {
  rw::ComPtr<IFixtureClass> found = FindByGuid(guid);
  if (!found) return std::nullopt;
  return StoredFixtureNames{ClassName(found.get()), ClassManufacturer(found.get())};
}

KEP::String ClassName(IFixtureClass* fixtureClass) {
  KEP::String text;
  KEP::IOVAString* out = nullptr;
  if (fixtureClass != nullptr && SUCCEEDED(fixtureClass->GetName(&out))) text.Attach(out);
  return text;
}

KEP::String ClassManufacturer(IFixtureClass* fixtureClass) {
  KEP::String text;
  KEP::IOVAString* out = nullptr;
  if (fixtureClass != nullptr && SUCCEEDED(fixtureClass->GetManufacturer(&out))) text.Attach(out);
  return text;
}

sys::ClassId ClassGuid(IFixtureClass* fixtureClass) {
  GUID guid{};
  if (fixtureClass == nullptr || FAILED(fixtureClass->GetGuid(&guid))) return sys::ClassId();
  return sys::ClassId(guid);
}

void IndexEntryFor(IFixtureClass* fixtureClass, FixtureIndexList& rows, std::uint64_t id) {
  auto* fclass = dynamic_cast<FixtureClass*>(fixtureClass);
  if (!RW_ASSERT_MSG(fclass != nullptr, "fclass")) return;
  const KEP::String name = ClassName(fclass);
  const KEP::String manufacturer = ClassManufacturer(fclass);
  const sys::ClassId guid = ClassGuid(fclass);
  const FixtureAttributes& definition = fclass->definition;
  const std::uint32_t modeCount = definition.GetNumberOfModes();
  for (std::uint32_t i = 0; i < modeCount; ++i) {
    const auto channels = static_cast<std::uint16_t>(definition.GetMode(i).GetChannelCount());
    rows.emplace_back(new FixtureIndexEntryRep(name, manufacturer, guid, fclass->flags, static_cast<std::uint8_t>(i),
                                               static_cast<std::uint8_t>(modeCount), channels),
                      id);
  }
}

QString FixtureDisplayName(const FixtureIndexEntryRep& rep) {
  QString text = KEP::ToQString(rep.GetName());
  if (rep.GetModeCount() > 1) text += QStringLiteral(" (Mode %1)").arg(static_cast<int>(rep.GetMode()) + 1);
  text += QStringLiteral(" (Chn = %1)").arg(static_cast<int>(rep.GetChannels()));
  return text;
}

}  // namespace kel
