// The statements of the local database's attribute search: find the stored fixture modes that
// have the channel count of a pattern mode and, for each attribute of that mode, an attribute row
// that agrees with it in every field the pattern sets (a number other than 0, a text that is not
// empty), with, for an attribute that uses a shared value list, a range row of that same
// attribute for each range of the list.
#pragma once

#include <QString>
#include <QVariant>
#include <vector>

#include "fixture/FixtureAttributes.h"

namespace kel {

// The values of a statement, one for each "?" of its text, in the order of the text. Every value
// has a place of its own, so no two conditions can share one (mode 1's attribute 12 and mode 11's
// attribute 2 are simply different places).
using SearchBinds = std::vector<QVariant>;

// One statement: its text (columns fixture id, manufacturer id, mode number) and its values.
struct AttributeSearchStatement {
  QString text;
  SearchBinds binds;
};

// What one statement may hold. Qt's SQLite driver hands every placeholder to SQLite as a name,
// and SQLite finds each name by walking the list of all names of the statement, so the cost of
// preparing grows with the square of the values bound: a pattern's sub-queries are spread over
// statements of a few hundred values each (a single mode with more keeps a statement of its
// own). SQLite allows 500 terms of a compound select; the limit here stays below it.
inline constexpr std::size_t kMaxBindsPerStatement = 300;
inline constexpr std::size_t kMaxSelectsPerStatement = 400;

// For each attribute, the shared value list the definition holds under its AttrRef name, or an
// empty list when the name is empty or not found.
std::vector<AttributeValues> SharedValueListsFor(const FixtureAttributes& definition,
                                                 const std::vector<FixtureAttribute*>& attributes);

// The sub-query of a pattern mode with `channels` DMX channels: "select ... as mid" giving the
// ids of the matching mode rows, with its values appended to `binds` in the order of its "?"s.
// One attribute's rows are read through an index; every other attribute is an "exists" test on
// the mode, so a select joins two tables whatever the number of attributes.
QString BuildAttributeSearchQuery(std::int32_t channels, const std::vector<FixtureAttribute*>& attributes,
                                  const std::vector<AttributeValues>& lists, SearchBinds& binds);

// The statements of a search for the pattern: its modes' sub-queries joined by " union ", spread
// over several statements by the limits above; a mode whose sub-query and values equal an earlier
// mode's is searched once. None for a pattern without modes.
std::vector<AttributeSearchStatement> BuildAttributeSearch(const FixtureAttributes& pattern);

}  // namespace kel
