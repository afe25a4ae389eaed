// Saving and loading a large fixture class to and from memory in its native form.
#include <benchmark/benchmark.h>

#include <string>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

namespace {

// 16 modes of 8 cells with 12 attributes each, every attribute with a 16-range own list, and a
// 256-range shared wheel.
rw::ComPtr<kel::FixtureClass> MakeLargeClass() {
  kel::FixtureAttributes definition;
  kel::AttributeValues wheel = kel::AttributeValues::Create(KEP::String("Wheel"));
  for (int i = 0; i < 256; ++i) {
    wheel->Append(kel::AttrValueRange(KEP::String(("Slot " + std::to_string(i)).c_str()),
                                      static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i),
                                      0xFF000000u | static_cast<std::uint32_t>(i)));
  }
  definition.AddValueList(wheel);
  for (int m = 0; m < 16; ++m) {
    auto* mode = new kel::FixtureModeDefn(KEP::String(("Mode " + std::to_string(m)).c_str()), 0);
    for (int c = 0; c < 8; ++c) {
      auto* cell = new kel::FixtureCellAttributes();
      for (int a = 0; a < 12; ++a) {
        kel::FixtureAttribute* attribute =
            cell->AddAttribute(a + 1, static_cast<std::uint16_t>(c * 12 + a), KEP::String("Attribute"));
        for (int r = 0; r < 16; ++r) {
          attribute->GetOwnValues().AddRange(kel::AttrValueRange(KEP::String("Range"),
                                                                 static_cast<std::uint16_t>(r * 16),
                                                                 static_cast<std::uint16_t>(r * 16 + 15)));
        }
      }
      mode->NewCell(cell);
    }
    definition.AddMode(mode);
  }
  return rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(
      sys::ClassId::CreateUnique(), {}, 0, "bench", KEP::String("Large"), KEP::String("Bench"), definition));
}

void BM_SaveLargeFixture(benchmark::State& state) {
  rw::ComPtr<kel::FixtureClass> fixture = MakeLargeClass();
  std::string bytes;
  for (auto _ : state) {
    fixture->SaveToBytes(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SaveLargeFixture)->Unit(benchmark::kMillisecond);

void BM_LoadLargeFixture(benchmark::State& state) {
  std::string bytes;
  MakeLargeClass()->SaveToBytes(bytes);
  for (auto _ : state) {
    rw::ComPtr<kel::FixtureClass> loaded(kel::LoadTwfixBytes(bytes.data(), bytes.size()).Take());
    if (!loaded) state.SkipWithError("the large fixture did not load");
    benchmark::DoNotOptimize(loaded.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLargeFixture)->Unit(benchmark::kMillisecond);

}  // namespace
