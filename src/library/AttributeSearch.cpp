// Building the attribute search statements. Conditions are joined as a balanced tree of "and"s so
// that no pattern, however large, passes SQLite's limit on expression depth.
#include "library/AttributeSearch.h"

#include <QStringList>

namespace kel {
namespace {

QString Text(const KEP::String& text) { return QString::fromUtf16(text.Chars(), text.Len()); }

// "(a and b)" built as a balanced tree, so its depth grows with the logarithm of the count.
QString AllOf(const QStringList& terms, int first, int count) {
  if (count == 1) return terms[first];
  const int half = count / 2;
  return "(" + AllOf(terms, first, half) + " and " + AllOf(terms, first + half, count - half) + ")";
}

QString AllOf(const QStringList& terms) { return terms.isEmpty() ? QStringLiteral("1") : AllOf(terms, 0, terms.size()); }

// Adds "alias.column = :name" and its value when the value is set.
void AddCondition(QStringList& terms, SearchBinds& binds, const QString& alias, const char* column, const char* bind,
                  const QString& suffix, const QVariant& value, bool set) {
  if (!set) return;
  const QString name = ":" + QLatin1String(bind) + suffix;
  terms << alias + "." + QLatin1String(column) + " = " + name;
  binds.emplace_back(name, value);
}

// The condition of attribute j: it belongs to the mode, agrees in each set field, and has a range
// row for each range of its shared list (ranges numbered on from `range`). The mode term has a
// unary "+" on the side that is looked up from: a plain column equation would put every attribute's
// mode_id in one equivalence class with modes.id, which the planner walks for every index of every
// table (most of the preparing time of a large pattern), and the "+" also fixes the direction of
// the look-up. The driving attribute finds its mode ("modes.id = +attrN.mode_id"), every other
// attribute is found from the mode ("attrN.mode_id = +modes.id").
QString AttributeCondition(std::uint32_t m, std::size_t j, const FixtureAttribute& attribute,
                           const AttributeValues& list, bool driving, std::size_t& range, SearchBinds& binds) {
  const QString alias = "attr" + QString::number(j);
  const QString suffix = QString::number(m) + "_" + QString::number(j);
  QStringList terms{driving ? "modes.id = +" + alias + ".mode_id" : alias + ".mode_id = +modes.id"};
  AddCondition(terms, binds, alias, "type", "type", suffix, attribute.GetType(), attribute.GetType() != 0);
  AddCondition(terms, binds, alias, "name", "name", suffix, Text(attribute.GetName()), attribute.GetName().Len() > 0);
  AddCondition(terms, binds, alias, "num_channels", "numChannels", suffix, attribute.GetNumChannels(),
               attribute.GetNumChannels() != 0);
  AddCondition(terms, binds, alias, "coarse_chan", "coarseChan", suffix, attribute.GetCourseChan(),
               attribute.GetCourseChan() != 0);
  AddCondition(terms, binds, alias, "fine_chan", "fineChan", suffix, attribute.GetFineChan(),
               attribute.GetFineChan() != 0);
  AddCondition(terms, binds, alias, "value_range_min", "valueRangeMin", suffix, attribute.GetDmxLow(),
               attribute.GetDmxLow() != 0);
  AddCondition(terms, binds, alias, "value_range_max", "valueRangeMax", suffix, attribute.GetDmxHigh(),
               attribute.GetDmxHigh() != 0);
  if (list) {
    for (std::uint32_t r = 0; r < list->GetCount(); ++r, ++range) {
      const AttrValueRange& value = (*list)[r];
      const QString wheel = "wheels" + QString::number(range);
      const QString wheelSuffix = QString::number(m) + "_" + QString::number(range);
      QStringList wheelTerms{wheel + ".attr_id = " + alias + ".id"};
      AddCondition(wheelTerms, binds, wheel, "name", "wheelName", wheelSuffix, Text(value.GetDescription()),
                   value.GetDescription().Len() > 0);
      AddCondition(wheelTerms, binds, wheel, "range_start", "rangeStart", wheelSuffix, value.GetDmxLow(),
                   value.GetDmxLow() != 0);
      AddCondition(wheelTerms, binds, wheel, "range_end", "rangeEnd", wheelSuffix, value.GetDmxHigh(),
                   value.GetDmxHigh() != 0);
      AddCondition(wheelTerms, binds, wheel, "color", "color", wheelSuffix,
                   static_cast<qlonglong>(value.GetColour()), value.GetColour() != 0);
      terms << "exists (select 1 from wheels " + wheel + " where " + AllOf(wheelTerms) + ")";
    }
  }
  return AllOf(terms);
}

// The attribute of attributes[first, end) whose rows are read first, or `end` for none. Reading
// the modes with the channel count first costs a look-up per mode that has it, thousands for
// common counts; an attribute whose channel offset is set narrows the rows to far fewer (offsets
// near the end of a mode occur in fewer modes, and a name narrows them further). An attribute
// at offset 0 (untested) or without a type narrows too little to lead.
std::size_t DrivingAttribute(const std::vector<FixtureAttribute*>& attributes, std::size_t first, std::size_t end) {
  std::size_t best = end;
  std::int64_t bestScore = 0;
  for (std::size_t j = first; j < end; ++j) {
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

QString BuildAttributeSearchQuery(std::uint32_t m, std::int32_t channels,
                                  const std::vector<FixtureAttribute*>& attributes,
                                  const std::vector<AttributeValues>& lists, SearchBinds& binds) {
  const QString tail = "where modes.ndmx = " + QString::number(channels);
  if (attributes.empty()) return "select distinct modes.id as mid from modes " + tail;
  QStringList selects;
  std::size_t range = 0;
  for (std::size_t first = 0; first < attributes.size(); first += kMaxAttributesPerSelect) {
    const std::size_t end = std::min(attributes.size(), first + kMaxAttributesPerSelect);
    const std::size_t driver = DrivingAttribute(attributes, first, end);
    QString select = QStringLiteral("select distinct modes.id as mid from ");
    QString where = tail;
    if (driver < end) {
      // The rows of the driving attribute are found through attr_fields; each one's mode is then
      // checked for the channel count and the other attributes.
      select += "attr attr" + QString::number(driver) + " indexed by attr_fields cross join modes ";
    } else {
      select += QStringLiteral("modes ");
    }
    for (std::size_t j = first; j < end; ++j) {
      const QString condition = AttributeCondition(m, j, *attributes[j], lists[j], j == driver, range, binds);
      if (j == driver) {
        where += " and " + condition;
      } else {
        // "cross join" keeps the join order and "indexed by" the look-up by mode: the planner has
        // no statistics to tell it that a mode has few attribute rows and a field value many.
        select += "cross join attr attr" + QString::number(j) + " indexed by attr_search on " + condition + " ";
      }
    }
    selects << select + where;
  }
  if (selects.size() == 1) return selects.front();
  return "select mid from (" + selects.join(" intersect ") + ")";
}

std::vector<AttributeSearchStatement> BuildAttributeSearch(const FixtureAttributes& pattern) {
  std::vector<AttributeSearchStatement> statements;
  QStringList queries;
  SearchBinds binds;
  std::size_t selects = 0;
  auto finish = [&] {
    if (queries.isEmpty()) return;
    statements.push_back({"select fixture.id, manufacturer_id, mode from fixture, modes, (" +
                              queries.join(" union ") +
                              ") resultModes where fixture.id = modes.fixture_id and modes.id = resultModes.mid",
                          std::move(binds)});
    queries.clear();
    binds.clear();
    selects = 0;
  };
  for (std::uint32_t m = 0; m < pattern.GetNumberOfModes(); ++m) {
    const FixtureModeDefn& mode = pattern.GetMode(m);
    const std::vector<FixtureAttribute*> attributes = mode.ListAttributes();
    SearchBinds modeBinds;
    const QString query =
        BuildAttributeSearchQuery(m, mode.GetChannelCount(), attributes, SharedValueListsFor(pattern, attributes), modeBinds);
    const std::size_t modeSelects = attributes.size() / kMaxAttributesPerSelect + 1;
    if (!queries.isEmpty() && (binds.size() + modeBinds.size() > kMaxBindsPerStatement ||
                               selects + modeSelects > kMaxSelectsPerStatement)) {
      finish();
    }
    queries << query;
    binds.insert(binds.end(), modeBinds.begin(), modeBinds.end());
    selects += modeSelects;
  }
  finish();
  return statements;
}

}  // namespace kel
