// Speed of the integrity check and of copying a definition, on a large fixture: 24 modes of 64
// cells with 8 attributes each, two shared wheels and own value lists on every attribute.
#include <benchmark/benchmark.h>

#include <sstream>

#include "fixture/FixtureAttributes.h"

namespace {

constexpr int kModes = 24;
constexpr int kCells = 64;
constexpr int kAttributesPerCell = 8;

kel::FixtureAttributes MakeLargeDefinition() {
  kel::FixtureAttributes definition;
  for (const char* name : {"Colours", "Gobos"}) {
    kel::AttributeValues wheel = kel::AttributeValues::Create(KEP::String(name));
    for (std::uint16_t slot = 0; slot < 16; ++slot) {
      wheel.AddRange(kel::AttrValueRange(KEP::String("Slot"), slot * 16, slot * 16 + 15, 0xFF000000u | slot));
    }
    definition.AddValueList(wheel);
  }
  // Types of one cell: intensity, red, green, blue, white, strobe, and a 16-bit pan.
  const std::int32_t singleTypes[] = {1, 14, 15, 16, 87, 41};
  for (int m = 0; m < kModes; ++m) {
    auto* mode = new kel::FixtureModeDefn(KEP::String("Mode"), 0);
    // Channels run on across the cells of one mode: each cell takes six single channels and two
    // for the pan, so cell 0 uses 0 to 7, cell 1 starts at 8, and the 64 cells of a mode span 512
    // channels.
    std::uint16_t channel = 0;
    for (int c = 0; c < kCells; ++c) {
      kel::FixtureCellAttributes* set = mode->NewCell(new kel::FixtureCellAttributes())->GetAttributes();
      for (std::int32_t type : singleTypes) {
        kel::FixtureAttribute* attribute = set->AddAttribute(type, channel++, KEP::String("Attribute"));
        attribute->GetOwnValues().AddRange(kel::AttrValueRange(KEP::String("Open"), 0, 255));
      }
      // The 16-bit pan takes `channel` and `channel + 1`, hence the step of two that follows.
      set->AddAttribute16(3, channel, static_cast<std::uint16_t>(channel + 1), KEP::String("Pan"));
      channel += 2;
      static_assert(kAttributesPerCell == 8);
    }
    // Only the first attribute of cell 0 refers to a wheel, by the name "Colours" given above, so
    // that name must stay in the list of wheels.
    mode->GetCell(0).GetAttributes()->GetAttribute(0).SetAttrRef(KEP::String("Colours"));
    mode->SetAttrState(kel::AttrState{KEP::String("Full"), {{1, 0xFFFFFFFFu}}});
    definition.AddMode(mode);
  }
  return definition;
}

void BM_IntegrityCheck(benchmark::State& state) {
  const kel::FixtureAttributes definition = MakeLargeDefinition();
  std::ostringstream report;
  for (auto _ : state) {
    // Emptied before each check, so the report neither grows across iterations nor makes later
    // checks costlier than the first.
    report.str(std::string());
    benchmark::DoNotOptimize(definition.IntegrityCheck(report));
  }
  // Items are 24 × 64 × 8 = 12288 per iteration, counted from the constants rather than from the
  // attributes actually built.
  state.SetItemsProcessed(state.iterations() * kModes * kCells * kAttributesPerCell);
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMicrosecond);

void BM_DefinitionCopy(benchmark::State& state) {
  const kel::FixtureAttributes definition = MakeLargeDefinition();
  for (auto _ : state) {
    // The copy is made and destroyed inside the loop, so its teardown is timed too.
    kel::FixtureAttributes copy(definition);
    benchmark::DoNotOptimize(copy.GetNumberOfModes());
  }
  state.SetItemsProcessed(state.iterations() * kModes * kCells * kAttributesPerCell);
}
BENCHMARK(BM_DefinitionCopy)->Unit(benchmark::kMicrosecond);

void BM_ChannelMap(benchmark::State& state) {
  const kel::FixtureAttributes definition = MakeLargeDefinition();
  for (auto _ : state) {
    // Every mode's map is built on each iteration; no item count is set, so only the time is
    // reported.
    for (std::uint32_t m = 0; m < definition.GetNumberOfModes(); ++m) {
      benchmark::DoNotOptimize(definition.GetMode(m).BuildChannelMap().size());
    }
  }
}
BENCHMARK(BM_ChannelMap)->Unit(benchmark::kMicrosecond);

}  // namespace
