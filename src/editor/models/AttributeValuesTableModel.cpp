// The table model of one attribute's value ranges.
#include "editor/models/AttributeValuesTableModel.h"

#include "editor/models/RangeRules.h"
#include "editor/models/ShutterCommands.h"
#include "kep/string/KEPString.h"

namespace {

// emplace does not overwrite, so if an id were repeated its first name would win.
std::map<int, QString> ShutterCommandNameMap() {
  std::map<int, QString> names;
  for (const auto& [id, name] : Fe::kShutterCommands) names.emplace(id, QString::fromLatin1(name));
  return names;
}

}  // namespace

// The base class is told the column count and which columns hold start and end, so its shared
// range rules know which cells are limits.
AttributeValuesTableModel::AttributeValuesTableModel(Fe::AttributeValuesList* list, QObject* parent)
    : ValueRangeTableModel(list, kColumnCount, kStartColumn, kEndColumn, parent),
      ShutterCommandNames(ShutterCommandNameMap()) {}

QVariant AttributeValuesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and every role other than display get nothing.
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  switch (section) {
    case kCommandColumn:
      return QStringLiteral("Description");
    case kStartColumn:
      return QStringLiteral("Range Start");
    case kEndColumn:
      return QStringLiteral("Range End");
    default:
      return QVariant();
  }
}

// All three columns of a valid cell are editable.
Qt::ItemFlags AttributeValuesTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant AttributeValuesTableModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::EditRole) ||
      !checkIndex(index, CheckIndexOption::IndexIsValid)) {
    return QVariant();
  }
  const kel::AttrValueRange& range = mAttrValuesList[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case kCommandColumn: {
      // The edit role gives the raw id so a combo can match it against item data. The display role
      // gives the name, which is empty for an id with no entry.
      if (role == Qt::EditRole) return range.GetCommand();
      const auto name = ShutterCommandNames.find(range.GetCommand());
      return name == ShutterCommandNames.end() ? QString() : name->second;
    }
    case kStartColumn:
      return static_cast<int>(range.GetDmxLow());
    case kEndColumn:
      return static_cast<int>(range.GetDmxHigh());
    default:
      return QVariant();
  }
}

bool AttributeValuesTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // A value equal to the current one for the same role is refused, so rewriting an unchanged cell
  // emits nothing.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || data(index, role) == value) return false;
  // Start and end edits go to the base class's SetRangeLimit, which applies the ordering rules.
  if (index.column() != kCommandColumn) return SetRangeLimit(index, value, role);
  const int command = value.toInt();
  // An id without a name gets an empty one, remembered for the next time.
  const QString& name = ShutterCommandNames[command];
  kel::AttrValueRange& range = mAttrValuesList[static_cast<std::size_t>(index.row())];
  // The description is rewritten from the command's name, so both stay in step.
  range.SetDescription(KEP::ToKepString(name));
  range.SetCommand(command);
  emit dataChanged(index, index, Fe::ChangedRoles(role));
  return true;
}

bool AttributeValuesTableModel::AppendRange(int, const QModelIndex&) {
  // The row argument is unused: the new range always starts as "Unknown" at 0 to 0.
  return AppendRangeLike(kel::AttrValueRange(KEP::String("Unknown"), 0, 0));
}

// The parent is ignored because the list is flat.
bool AttributeValuesTableModel::RemoveRange(int row, const QModelIndex&) {
  // A one-value range leaves its gap here (unlike a wheel slot).
  return RemoveRangeAt(row, false, "row < static_cast<int>(mAttrValuesList.size())");
}
