// Fuzzes fixtures and fixture cells read as objects of a KEP binary stream: every fixture that
// loads must also save and terminate cleanly. Seeds: tests/data/fixture-streams, whose fixtures
// name the class this target registers with a class creator.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/fixturestream
//   fuzz/rw_fuzz_fixturestream -max_total_time=60 corpus/fixturestream ../tests/data/fixture-streams
#include <cstddef>
#include <cstdint>

#include "fixture/Fixture.h"
#include "fixture/FixtureClassCreator.h"
#include "fixture/FixtureInstanceClasses.h"
#include "fixture/FixturePersistence.h"
#include "framework/stream/MemStreams.h"
#include "kep/framework/Framework.h"
#include "platform/ComPtr.h"

namespace {

// Answers the seeds' class.
class SeedCreator : public kel::FixtureClassCreator {
 public:
  SeedCreator() : mClass(rwtest::NewSeedClass()) {}
  kel::IFixtureClass* CreateClass(const GUID& guid) override {
    if (!(guid == mClass->guid.Guid())) return nullptr;
    mClass->AddRef();
    return mClass.get();
  }

 private:
  rw::ComPtr<kel::FixtureClass> mClass;
};

// Objects a stream may hold before the reads stop.
constexpr int kMostReads = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoInitialize(nullptr);
  KEPCore::CreateFramework();
  kel::RegisterFixturePersistClasses(ObjectFactoryAccessor::Get());
  static SeedCreator creator;
  kel::FixtureClass::RegisterClassCreator(&creator);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  rw::ComPtr<IBinInStream> in;
  if (FAILED(
          KEPCore::CreateInStreamOnMemory(data, static_cast<std::uint32_t>(size), rw::GetterAddRefs(in)))) {
    return 0;
  }
  for (int i = 0; i < kMostReads && in->GetStatus() == S_OK; ++i) {
    rw::ComPtr<IFixture> fixture;
    in->ReadObjectRefAs(IFixture::kIid, rw::GetterAddRefs(fixture));
    if (!fixture) continue;
    rw::ComPtr<IBinOutStream> out;
    if (SUCCEEDED(KEPCore::CreateOutStreamInMemory(256, rw::GetterAddRefs(out)))) {
      fixture.As<IPersistObject>()->Save(out.get());
    }
    fixture.As<KEP::IObjectLifeTime>()->Terminate();
  }
  return 0;
}
