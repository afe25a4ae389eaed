// The statements of the local database's attribute search: find the stored fixture modes that
// have the channel count of a pattern mode and, for each attribute of that mode, an attribute row
// that agrees with it in every field the pattern sets (a number other than 0, a text that is not
// empty), with, for an attribute that uses a shared value list, a range row of that same
// attribute for each range of the list.
#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "fixture/FixtureAttributes.h"

namespace kel {

using SearchBinds = std::vector<std::pair<QString, QVariant>>;

// One statement: its text (columns fixture id, manufacturer id, mode number) and its values.
struct AttributeSearchStatement {
  QString text;
  SearchBinds binds;
};

// What one statement may hold. SQLite allows 64 tables in one join, 32766 bound values and 500
// terms of a compound select; the limits here stay below them.
inline constexpr std::size_t kMaxAttributesPerSelect = 60;
inline constexpr std::size_t kMaxBindsPerStatement = 30000;
inline constexpr std::size_t kMaxSelectsPerStatement = 400;

// For each attribute, the shared value list the definition holds under its AttrRef name, or an
// empty list when the name is empty or not found.
std::vector<AttributeValues> SharedValueListsFor(const FixtureAttributes& definition,
                                                 const std::vector<FixtureAttribute*>& attributes);

// The sub-query of pattern mode `m` with `channels` DMX channels: "select ... as mid" giving the
// ids of the matching mode rows, with its values appended to `binds`. Bind names carry the mode
// and attribute (or range) numbers with a separator (":type1_12"). A mode with more attributes
// than one join may hold is searched as the intersection of several selects.
QString BuildAttributeSearchQuery(std::uint32_t m, std::int32_t channels,
                                  const std::vector<FixtureAttribute*>& attributes,
                                  const std::vector<AttributeValues>& lists, SearchBinds& binds);

// The statements of a search for the pattern: its modes' sub-queries joined by " union ", split
// over several statements when one would pass the limits above. None for a pattern without modes.
std::vector<AttributeSearchStatement> BuildAttributeSearch(const FixtureAttributes& pattern);

}  // namespace kel
