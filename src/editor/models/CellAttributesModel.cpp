// The table model of one cell's attributes.
#include "editor/models/CellAttributesModel.h"

#include <algorithm>

#include "editor/data/Cell.h"
#include "editor/data/QtText.h"
#include "editor/models/RangeRules.h"
#include "fixture/AttributeTypes.h"
#include "kep/string/KEPString.h"
#include "platform/Assert.h"

namespace {

using Fe::ToQString;

// The channel field a 1-based column value stands for: 0 means none.
constexpr int kMaxColumnChannel = Fe::kMaxChannel + 1;

}  // namespace

// Both pointers are dereferenced to bind references, so neither may be null, and every edit writes
// straight into the caller's containers.
CellAttributesModel::CellAttributesModel(std::vector<Fe::Attribute>* attributes,
                                         std::map<std::uint32_t, int>* stateValues, QObject* parent)
    : QAbstractTableModel(parent), mAttributes(*attributes), mStateValues(*stateValues) {}

int CellAttributesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mAttributes.size());
}

int CellAttributesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant CellAttributesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kColumnCount] = {"Attribute", "Description", "Num Channels", "Coarse",
                                                     "Fine",      "R start",     "R end",        "Wheel"};
  // The bounds check keeps section a valid index into kHeaders.
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QVariant();
  }
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags CellAttributesModel::flags(const QModelIndex& index) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // Only the wheel column depends on the type; every other valid cell is always editable.
  if (index.column() != kWheelColumn || IsWheelAttribute(index)) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant CellAttributesModel::data(const QModelIndex& index, int role) const {
  // Checking the row against rowCount makes an index left over from a removed row answer nothing.
  if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.row() >= rowCount()) {
    return QVariant();
  }
  const Fe::Attribute& attribute = mAttributes[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case kTypeColumn:
      // The edit role gives the type id as unsigned so the type combo can match item data. The
      // display role gives the type's name.
      if (role == Qt::EditRole) return static_cast<unsigned int>(attribute.mType);
      return ToQString(kel::AttributeTypeToName(attribute.mType));
    case kDescriptionColumn:
      return ToQString(attribute.mDescription);
    case kChannelCountColumn:
      return attribute.mChannelCount;
    case kCoarseColumn:
      // Channels are stored 0-based with -1 for none and shown 1-based, so coarse 0 shows as 1 and
      // an unassigned channel shows as 0.
      return attribute.mCoarse + 1;
    case kFineColumn:
      return attribute.mFine + 1;
    case kRangeStartColumn:
      return attribute.mRangeStart;
    case kRangeEndColumn:
      return attribute.mRangeEnd;
    case kWheelColumn:
      return ToQString(attribute.mWheelRef);
    default:
      // Only a column outside 0 to 7 reaches this case.
      return QStringLiteral("Default data");
  }
}

bool CellAttributesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // An unchanged value is refused before anything is touched, so no signal is emitted.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || data(index, role) == value) return false;
  Fe::Attribute& attribute = mAttributes[static_cast<std::size_t>(index.row())];
  bool accepted = true;
  switch (index.column()) {
    case kTypeColumn:
      attribute.mType = static_cast<std::int32_t>(value.toUInt());
      // Leaving the colour-wheel types clears the reference, and flags then makes the wheel cell
      // read-only.
      if (!Fe::IsColourWheelType(attribute.mType)) attribute.mWheelRef = KEP::String();
      break;
    case kDescriptionColumn:
      attribute.mDescription = KEP::ToKepString(value.toString());
      break;
    case kChannelCountColumn:
      accepted = SetChannelCount(attribute, value);
      break;
    case kCoarseColumn:
      accepted = SetCoarse(attribute, value);
      break;
    case kFineColumn:
      accepted = SetFine(attribute, value);
      break;
    case kRangeStartColumn:
      accepted = SetRangeLimit(attribute, value, true);
      break;
    case kRangeEndColumn:
      accepted = SetRangeLimit(attribute, value, false);
      break;
    case kWheelColumn:
      attribute.mWheelRef = KEP::ToKepString(value.toString());
      break;
    default:
      return false;
  }
  if (!accepted) return false;
  // This is emitted for every accepted edit, whatever the column, including description and wheel
  // edits.
  emit NumChannelsChanged();
  // Type, channels and span move other cells of the row with them.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1),
                   Fe::ChangedRoles(role));
  emit AttributeTypeChanged();
  return true;
}

bool CellAttributesModel::SetChannelCount(Fe::Attribute& attribute, const QVariant& value) {
  bool isNumber = false;
  // The ok flag makes text that is not a number fail, instead of being read as 0.
  const int count = value.toInt(&isNumber);
  if (!isNumber) return false;
  switch (count) {
    // A count of 0 leaves the channels and span untouched; only the count changes.
    case 0:
      break;
    case 1:
      // Dropping from 2 channels to 1 clears the fine channel and sets the end of the span to 255.
      if (attribute.mChannelCount == 2) attribute.mFine = -1;
      attribute.SetRangeEnd(255);
      break;
    case 2:
      // Only a move from 1 to 2 channels with a coarse channel picks a fine one. For example, with
      // coarse 4 (shown as 5), fine becomes 5 if UsesChannel reports it free; otherwise it becomes
      // one past MaxChannel of all attributes.
      if (attribute.mChannelCount == 1 && attribute.mCoarse >= 0) {
        const int fine = Fe::UsesChannel(mAttributes, attribute.mCoarse + 1) ? Fe::MaxChannel(mAttributes) + 1
                                                                             : attribute.mCoarse + 1;
        if (fine > Fe::kMaxChannel) return false;  // no channel beyond the DMX universe
        attribute.mFine = fine;
      }
      attribute.SetRangeEnd(65535);
      break;
    default:
      return false;
  }
  // The count is written last, so any early refusal leaves it as it was.
  attribute.mChannelCount = count;
  return true;
}

bool CellAttributesModel::SetCoarse(Fe::Attribute& attribute, const QVariant& value) {
  bool isNumber = false;
  const int channel = value.toInt(&isNumber);
  // A value up to kMaxColumnChannel is accepted in 1-based form. A value of 0 or below stores -1
  // (none); for example, 512 stores 511.
  if (!isNumber || channel > kMaxColumnChannel) return false;
  // Any coarse edit forces at least one channel, even one that clears the coarse channel.
  attribute.mChannelCount = std::max(attribute.mChannelCount, 1);
  attribute.mCoarse = channel < 0 ? -1 : channel - 1;
  return true;
}

bool CellAttributesModel::SetFine(Fe::Attribute& attribute, const QVariant& value) {
  bool isNumber = false;
  const int channel = value.toInt(&isNumber);
  if (!isNumber || channel > kMaxColumnChannel) return false;
  // A value of 0 or below clears only the fine channel and leaves the count alone.
  if (channel <= 0) {
    attribute.mFine = -1;
    return true;
  }
  // Unlike SetChannelCount, raising the count here does not change the span end.
  attribute.mChannelCount = std::max(attribute.mChannelCount, 2);
  attribute.mFine = channel - 1;
  return true;
}

bool CellAttributesModel::SetRangeLimit(Fe::Attribute& attribute, const QVariant& value, bool start) {
  bool isNumber = false;
  const int requested = value.toInt(&isNumber);
  // An attribute with no channels has no span to edit.
  if (attribute.mChannelCount == 0 || !isNumber) return false;
  const int limit = attribute.mChannelCount == 2 ? 65535 : 255;
  // The request is clamped to the channel width. For example, 300 on a one-channel attribute
  // becomes 255, and -5 becomes 0.
  const auto clamped = static_cast<std::uint16_t>(std::clamp(requested, 0, limit));
  if (start) {
    attribute.SetRangeStart(clamped);
  } else {
    attribute.SetRangeEnd(clamped);
  }
  return true;
}

bool CellAttributesModel::AddAttribute(const Fe::Attribute& attribute) {
  // The raw 0-based fields are compared, so a coarse or fine channel of kMaxChannel itself is
  // still accepted.
  if (attribute.mCoarse > Fe::kMaxChannel || attribute.mFine > Fe::kMaxChannel) return false;
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  mAttributes.push_back(attribute);
  endInsertRows();
  emit NumChannelsChanged();
  return true;
}

void CellAttributesModel::RemoveAttribute(int row) {
  // RW_ASSERT gives back its condition, so a bad row is reported and then returns without any
  // change.
  if (!RW_ASSERT(row >= 0 && row < rowCount())) return;
  beginRemoveRows(QModelIndex(), row, row);
  // The type is read before the attribute is erased, because it is the map key to drop.
  mStateValues.erase(static_cast<std::uint32_t>(mAttributes[static_cast<std::size_t>(row)].mType));
  mAttributes.erase(mAttributes.begin() + row);
  endRemoveRows();
  emit NumChannelsChanged();
}

void CellAttributesModel::RemoveUnassignedAttributes() {
  // Walking downward means that erasing a row never shifts rows still to be visited.
  for (int row = rowCount() - 1; row >= 0; --row) {
    const Fe::Attribute& attribute = mAttributes[static_cast<std::size_t>(row)];
    // An attribute is kept only if it has at least one channel and an assigned coarse channel.
    if (attribute.mChannelCount > 0 && attribute.mCoarse >= 0) continue;
    beginRemoveRows(QModelIndex(), row, row);
    mAttributes.erase(mAttributes.begin() + row);
    endRemoveRows();
  }
  // This signal is emitted once, even when nothing was removed.
  emit NumChannelsChanged();
}

bool CellAttributesModel::IsWheelAttribute(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  // flags uses this check to decide whether the wheel column can be edited.
  return Fe::IsColourWheelType(mAttributes[static_cast<std::size_t>(index.row())].mType);
}
