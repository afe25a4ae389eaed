// Building the attribute search statements. Conditions are joined as a balanced tree of "and"s so
// that no pattern, however large, passes SQLite's limit on expression depth.
#include "library/AttributeSearch.h"

#include <QSet>
#include <QStringList>

namespace kel {
namespace {


// Appends "(a and b)" built as a balanced tree, so its depth grows with the logarithm of the count.
void AppendAllOf(QString& out, const QStringList& terms, int first, int count) {
  if (count == 1) {
    out += terms[first];
    return;
  }
  const int half = count / 2;
  out += QLatin1Char('(');
  AppendAllOf(out, terms, first, half);
  out += QLatin1String(" and ");
  AppendAllOf(out, terms, first + half, count - half);
  out += QLatin1Char(')');
}

QString AllOf(const QStringList& terms) {
  if (terms.isEmpty()) return QStringLiteral("1");
  QString out;
  int length = 0;
  for (const QString& term : terms) length += term.size() + 7;
  out.reserve(length);
  AppendAllOf(out, terms, 0, terms.size());
  return out;
}

// Adds "alias.column = ?" and its value when the value is set.
void AddCondition(QStringList& terms, SearchBinds& binds, const QString& alias, const char* column,
                  const QVariant& value, bool set) {
  if (!set) return;
  terms << alias + "." + QLatin1String(column) + " = ?";
  binds.push_back(value);
}

// The condition of attribute j: it belongs to the mode, agrees in each set field, and has a range
// row for each range of its shared list (ranges numbered on from `range`). The mode term has a
// unary "+" on the side that is looked up from: a plain column equation would put every attribute's
// mode_id in one equivalence class with modes.id, which the planner walks for every index of every
// table, and the "+" also fixes the direction of the look-up. The driving attribute finds its mode
// ("modes.id = +attrN.mode_id"), every other attribute is found from the mode
// ("attrN.mode_id = +modes.id").
QString AttributeCondition(std::size_t j, const FixtureAttribute& attribute, const AttributeValues& list,
                           bool driving, std::size_t& range, SearchBinds& binds) {
  const QString alias = "attr" + QString::number(j);
  QStringList terms{driving ? "modes.id = +" + alias + ".mode_id" : alias + ".mode_id = +modes.id"};
  AddCondition(terms, binds, alias, "type", attribute.GetType(), attribute.GetType() != 0);
  AddCondition(terms, binds, alias, "name", KEP::ToQString(attribute.GetName()), attribute.GetName().Len() > 0);
  AddCondition(terms, binds, alias, "num_channels", attribute.GetNumChannels(),
               attribute.GetNumChannels() != 0);
  AddCondition(terms, binds, alias, "coarse_chan", attribute.GetCourseChan(), attribute.GetCourseChan() != 0);
  AddCondition(terms, binds, alias, "fine_chan", attribute.GetFineChan(), attribute.GetFineChan() != 0);
  AddCondition(terms, binds, alias, "value_range_min", attribute.GetDmxLow(), attribute.GetDmxLow() != 0);
  AddCondition(terms, binds, alias, "value_range_max", attribute.GetDmxHigh(), attribute.GetDmxHigh() != 0);
  if (list) {
    for (std::uint32_t r = 0; r < list->GetCount(); ++r, ++range) {
      const AttrValueRange& value = (*list)[r];
      const QString wheel = "wheels" + QString::number(range);
      QStringList wheelTerms{wheel + ".attr_id = " + alias + ".id"};
      AddCondition(wheelTerms, binds, wheel, "name", KEP::ToQString(value.GetDescription()),
                   value.GetDescription().Len() > 0);
      AddCondition(wheelTerms, binds, wheel, "range_start", value.GetDmxLow(), value.GetDmxLow() != 0);
      AddCondition(wheelTerms, binds, wheel, "range_end", value.GetDmxHigh(), value.GetDmxHigh() != 0);
      AddCondition(wheelTerms, binds, wheel, "color", static_cast<qlonglong>(value.GetColour()),
                   value.GetColour() != 0);
      terms << "exists (select 1 from wheels " + wheel + " where " + AllOf(wheelTerms) + ")";
    }
  }
  return AllOf(terms);
}

// The attribute whose rows are read first, or attributes.size() for none. Reading the modes with
// the channel count first costs a look-up per mode that has it, thousands for common counts; an
// attribute whose channel offset is set narrows the rows to far fewer (offsets near the end of a
// mode occur in fewer modes, and a name narrows them further). An attribute at offset 0
// (untested) or without a type narrows too little to lead.
std::size_t DrivingAttribute(const std::vector<FixtureAttribute*>& attributes) {
  std::size_t best = attributes.size();
  std::int64_t bestScore = 0;
  for (std::size_t j = 0; j < attributes.size(); ++j) {
    const FixtureAttribute& attribute = *attributes[j];
    if (attribute.GetCourseChan() <= 0 || attribute.GetType() == 0) continue;
    const std::int64_t score = (attribute.GetName().Len() > 0 ? (std::int64_t{1} << 32) : 0) + attribute.GetCourseChan();
    if (score > bestScore) {
      best = j;
      bestScore = score;
    }
  }
  return best;
}

// What tells two sub-queries apart: their text and every value with its type.
QString SubQueryKey(const QString& query, const SearchBinds& binds) {
  QString key = query;
  for (const QVariant& value : binds) {
    key += QChar(0) + QString::number(value.userType()) + QChar(1) + value.toString();
  }
  return key;
}

}  // namespace

std::vector<AttributeValues> SharedValueListsFor(const FixtureAttributes& definition,
                                                 const std::vector<FixtureAttribute*>& attributes) {
  std::vector<AttributeValues> lists;
  lists.reserve(attributes.size());
  for (const FixtureAttribute* attribute : attributes) {
    const KEP::String ref = attribute->GetAttrRef();
    lists.push_back(ref.Len() > 0 ? definition.FindValueList(ref) : AttributeValues());
  }
  return lists;
}

QString BuildAttributeSearchQuery(std::int32_t channels, const std::vector<FixtureAttribute*>& attributes,
                                  const std::vector<AttributeValues>& lists, SearchBinds& binds) {
  const std::size_t driver = DrivingAttribute(attributes);
  // The rows of the driving attribute are found through attr_fields and each one's mode is
  // checked; without one, the modes of the channel count are read through modes_ndmx. "cross
  // join" keeps that order: the planner has no statistics to tell it how many rows either has.
  // "distinct" also keeps a lone sub-query from being flattened into the statement around it,
  // whose planner would then be free to start from the fixture table.
  QString select = QStringLiteral("select distinct modes.id as mid from ");
  if (driver < attributes.size())
    select += "attr attr" + QString::number(driver) + " indexed by attr_fields cross join ";
  select += QStringLiteral("modes where ");
  QStringList terms{"modes.ndmx = " + QString::number(channels)};
  std::size_t range = 0;
  for (std::size_t j = 0; j < attributes.size(); ++j) {
    if (j == driver) {
      terms << AttributeCondition(j, *attributes[j], lists[j], true, range, binds);
      continue;
    }
    // Every other attribute is an "exists" on the mode, read through attr_search: it stops at the
    // first row that agrees, where a join would go on to every combination of agreeing rows.
    terms << "exists (select 1 from attr attr" + QString::number(j) + " indexed by attr_search where " +
                 AttributeCondition(j, *attributes[j], lists[j], false, range, binds) + ")";
  }
  return select + AllOf(terms);
}

std::vector<AttributeSearchStatement> BuildAttributeSearch(const FixtureAttributes& pattern) {
  std::vector<AttributeSearchStatement> statements;
  QStringList queries;
  SearchBinds binds;
  QSet<QString> searched;
  auto finish = [&] {
    if (queries.isEmpty()) return;
    // The fixture id and manufacturer of each mode found come from fixture_id_manufacturer alone:
    // the fixture rows themselves, each with its stored data, lie one or two to a page.
    statements.push_back(
        {"select fixture.id, manufacturer_id, mode from fixture indexed by fixture_id_manufacturer, "
         "modes, (" +
             queries.join(" union ") +
             ") resultModes where fixture.id = modes.fixture_id and modes.id = resultModes.mid",
         std::move(binds)});
    queries.clear();
    binds.clear();
  };
  for (std::uint32_t m = 0; m < pattern.GetNumberOfModes(); ++m) {
    const FixtureModeDefn& mode = pattern.GetMode(m);
    const std::vector<FixtureAttribute*> attributes = mode.ListAttributes();
    SearchBinds modeBinds;
    const QString query = BuildAttributeSearchQuery(mode.GetChannelCount(), attributes,
                                                    SharedValueListsFor(pattern, attributes), modeBinds);
    // Modes that differ only in their names make the same sub-query: it finds the same rows.
    const QString key = SubQueryKey(query, modeBinds);
    if (searched.contains(key)) continue;
    searched.insert(key);
    if (!queries.isEmpty() && (binds.size() + modeBinds.size() > kMaxBindsPerStatement ||
                               static_cast<std::size_t>(queries.size()) >= kMaxSelectsPerStatement)) {
      finish();
    }
    queries << query;
    binds.insert(binds.end(), modeBinds.begin(), modeBinds.end());
  }
  finish();
  return statements;
}

}  // namespace kel
