// Builders of small editor records for the editor tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "editor/data/Attribute.h"
#include "editor/data/AttributeValuesList.h"
#include "editor/data/Cell.h"
#include "platform/CompilerWarnings.h"

namespace rwtest {

using Spans = std::vector<std::pair<int, int>>;

// A list with the span and one range per start/end pair, each named "R<n>".
RW_BEGIN_IGNORE_GCC12_RESTRICT
inline Fe::AttributeValuesList MakeList(const Spans& ranges, std::uint16_t minValue = 0,
                                        std::uint16_t maxValue = 255) {
  Fe::AttributeValuesList list(minValue, maxValue);
  int n = 0;
  for (const auto& [low, high] : ranges) {
    list.emplace_back(KEP::String(("R" + std::to_string(n++)).c_str()), static_cast<std::uint16_t>(low),
                      static_cast<std::uint16_t>(high));
  }
  return list;
}
RW_END_IGNORE_GCC12_RESTRICT

inline Spans SpansOf(const Fe::AttributeValuesList& list) {
  Spans spans;
  for (const kel::AttrValueRange& range : list) spans.emplace_back(range.GetDmxLow(), range.GetDmxHigh());
  return spans;
}

// An attribute of the type on the given channels (fine only for two channels).
inline Fe::Attribute MakeAttribute(std::int32_t type, int count, int coarse, int fine = -1) {
  Fe::Attribute attribute(type);
  attribute.SetChannels(type, count, coarse, fine);
  return attribute;
}

inline Fe::Cell* MakeCell(const char* name, std::vector<Fe::Attribute> attributes) {
  auto* cell = new Fe::Cell(KEP::String(name));
  cell->mAttributes = std::move(attributes);
  return cell;
}

}  // namespace rwtest
