// The table model of one attribute's value ranges.
#include "editor/models/AttributeValuesTableModel.h"

#include "editor/models/RangeRules.h"
#include "kep/string/KEPString.h"
#include "platform/Assert.h"

AttributeValuesTableModel::AttributeValuesTableModel(Fe::AttributeValuesList* list, QObject* parent)
    : QAbstractTableModel(parent),
      ShutterCommandNames{{43, QStringLiteral("SetShutterOpen")},
                          {44, QStringLiteral("SetShutterClosed")},
                          {45, QStringLiteral("DoShutterFlash")},
                          {46, QStringLiteral("SetShutterStrobe")},
                          {89, QStringLiteral("Unknown")}},
      mAttrValuesList(*list) {}

int AttributeValuesTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mAttrValuesList.size());
}

int AttributeValuesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant AttributeValuesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  switch (section) {
    case kCommandColumn: return QStringLiteral("Description");
    case kStartColumn: return QStringLiteral("Range Start");
    case kEndColumn: return QStringLiteral("Range End");
    default: return QVariant();
  }
}

Qt::ItemFlags AttributeValuesTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant AttributeValuesTableModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::EditRole) || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
    return QVariant();
  }
  const kel::AttrValueRange& range = mAttrValuesList[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case kCommandColumn: {
      if (role == Qt::EditRole) return range.GetCommand();
      const auto name = ShutterCommandNames.find(range.GetCommand());
      return name == ShutterCommandNames.end() ? QString() : name->second;
    }
    case kStartColumn: return static_cast<int>(range.GetDmxLow());
    case kEndColumn: return static_cast<int>(range.GetDmxHigh());
    default: return QVariant();
  }
}

bool AttributeValuesTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || data(index, role) == value) return false;
  const int row = index.row();
  Fe::RangeEdit edit;
  switch (index.column()) {
    case kCommandColumn: {
      const int command = value.toInt();
      // An id without a name gets an empty one, remembered for the next time.
      const QString& name = ShutterCommandNames[command];
      kel::AttrValueRange& range = mAttrValuesList[static_cast<std::size_t>(row)];
      range.SetDescription(KEP::ToKepString(name));
      range.SetCommand(command);
      edit = {true, row, row};
      break;
    }
    case kStartColumn: edit = Fe::EditRangeStart(mAttrValuesList, row, value, autoOffset); break;
    case kEndColumn: edit = Fe::EditRangeEnd(mAttrValuesList, row, value, autoOffset); break;
    default: return false;
  }
  if (!edit.accepted) return false;
  // An automatic offset moves the whole range and every later one.
  const bool offset = autoOffset && index.column() != kCommandColumn;
  if (!offset) {
    emit dataChanged(index, index, Fe::ChangedRoles(role));
  } else {
    emit dataChanged(this->index(row, kStartColumn), this->index(edit.lastRow, kEndColumn), Fe::ChangedRoles(role));
  }
  return true;
}

bool AttributeValuesTableModel::AppendRange(int, const QModelIndex&) {
  const auto span = Fe::AppendedRangeSpan(mAttrValuesList);
  if (!span) return false;
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  mAttrValuesList.emplace_back(static_cast<std::uint16_t>(span->first), static_cast<std::uint16_t>(span->second),
                               kel::AttrValueRange::kNoCommand);
  mAttrValuesList.back().SetDescription(KEP::String("Unknown"));
  endInsertRows();
  return true;
}

bool AttributeValuesTableModel::RemoveRange(int row, const QModelIndex&) {
  if (!RW_ASSERT_MSG(row >= 0 && row < static_cast<int>(mAttrValuesList.size()),
                     "row < static_cast<int>(mAttrValuesList.size())")) {
    return false;
  }
  beginRemoveRows(QModelIndex(), row, row);
  const int start = mAttrValuesList[static_cast<std::size_t>(row)].GetDmxLow();
  const int end = mAttrValuesList[static_cast<std::size_t>(row)].GetDmxHigh();
  mAttrValuesList.erase(mAttrValuesList.begin() + row);
  endRemoveRows();
  // A one-value range leaves its gap here (unlike a wheel slot).
  if (autoOffset && end > start) {
    if (const auto moved = Fe::CloseRemovedGap(mAttrValuesList, start, end)) {
      emit dataChanged(index(moved->first, kStartColumn), index(moved->second, kEndColumn),
                       {Qt::DisplayRole, Qt::EditRole});
    }
  }
  return true;
}
