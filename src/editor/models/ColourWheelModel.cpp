// The table model of a colour wheel's slots.
#include "editor/models/ColourWheelModel.h"

#include <QColor>

#include "editor/colour/ColourNaming.h"
#include "editor/data/QtText.h"
#include "editor/models/RangeRules.h"
#include "kep/string/KEPString.h"

// The base class keeps the wheel and the column layout. kStartColumn and kEndColumn tell
// SetRangeLimit and the gap-closing emits which columns hold the start and the end.
ColourWheelModel::ColourWheelModel(Fe::AttributeValuesList* wheel, QObject* parent)
    : ValueRangeTableModel(wheel, kColumnCount, kStartColumn, kEndColumn, parent) {}

QVariant ColourWheelModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Any other role, and every vertical section, gets an empty QVariant.
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  switch (section) {
    case kNameColumn:
      return QStringLiteral("Name");
    case kCodeColumn:
      return QStringLiteral("Color Code");
    case kSwatchColumn:
      // The swatch column has an empty heading but still has a header section.
      return QString();
    case kStartColumn:
      return QStringLiteral("Range Start");
    case kEndColumn:
      return QStringLiteral("Range End");
    default:
      return QVariant();
  }
}

Qt::ItemFlags ColourWheelModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Without ItemIsEditable a view opens no editor here, so a swatch colour arrives only through
  // setData.
  if (index.column() == kSwatchColumn) return Qt::ItemIsEnabled;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant ColourWheelModel::data(const QModelIndex& index, int role) const {
  // The range check relies on Qt::DisplayRole, Qt::DecorationRole and Qt::EditRole being 0, 1 and
  // 2. Every other role, such as a tooltip, gets nothing.
  if (role < Qt::DisplayRole || role > Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
    return QVariant();
  }
  const kel::AttrValueRange& slot = mAttrValuesList[static_cast<std::size_t>(index.row())];
  // QColor(QRgb) drops the alpha: the swatch is shown opaque.
  const QColor colour(static_cast<QRgb>(slot.GetColour()));
  switch (index.column()) {
    case kNameColumn:
      return Fe::ToQString(slot.GetDescription());
    case kCodeColumn:
      // QColor::name() gives "#rrggbb" in lowercase hex. For example, a stored 0xFFFF0000 shows as
      // "#ff0000".
      return colour.name();
    case kSwatchColumn:
      return colour;
    case kStartColumn:
      return static_cast<int>(slot.GetDmxLow());
    case kEndColumn:
      return static_cast<int>(slot.GetDmxHigh());
    default:
      return QVariant();
  }
}

void ColourWheelModel::SetSlotColour(int row, const QColor& colour) {
  kel::AttrValueRange& slot = mAttrValuesList[static_cast<std::size_t>(row)];
  // rgba() stores the alpha too; data() drops it only for display.
  slot.SetColour(colour.rgba());
  bool found = false;
  QString name;
  // The slot's description becomes the name that NearestColourName writes back for this colour
  // from the shared name map.
  NearestColourName(GetColourNameMap(), colour, found, name);
  slot.SetDescription(KEP::ToKepString(name));
}

bool ColourWheelModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // An edit equal to the shown value returns false and emits nothing.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || data(index, role) == value) return false;
  const int row = index.row();
  QModelIndex topLeft = index;
  QModelIndex bottomRight = index;
  switch (index.column()) {
    case kNameColumn:
      mAttrValuesList[static_cast<std::size_t>(row)].SetDescription(KEP::ToKepString(value.toString()));
      break;
    case kCodeColumn:
    case kSwatchColumn: {
      QColor colour;
      if (index.column() == kCodeColumn) {
        const QString text = value.toString();
        // Accepts any text QColor parses, such as "#ff0000" or "red". Any other text is refused
        // before the slot changes.
        if (!QColor::isValidColor(text)) return false;
        colour = QColor(text);
      } else {
        bool isNumber = false;
        // A uint variant is used as it is. Another type is used only if it converts to a number;
        // otherwise 0 is used, which is black.
        const uint rgb = value.userType() == QMetaType::UInt ? value.toUInt() : value.toUInt(&isNumber);
        colour = QColor(static_cast<QRgb>(value.userType() == QMetaType::UInt || isNumber ? rgb : 0));
        if (!colour.isValid()) return false;
      }
      SetSlotColour(row, colour);
      // The name, the code and the swatch all change.
      topLeft = this->index(row, kNameColumn);
      bottomRight = this->index(row, kSwatchColumn);
      break;
    }
    case kStartColumn:
    case kEndColumn:
      // Start and end edits emit their own dataChanged under the ordering rules, so this returns
      // before the emit below.
      return SetRangeLimit(index, value, role);
    default:
      return false;
  }
  emit dataChanged(topLeft, bottomRight, Fe::ChangedRoles(role));
  return true;
}

bool ColourWheelModel::AppendSlot(int, const QModelIndex&) {
  // The row argument is ignored. The new slot is white, named "White", and its 0..0 span is
  // replaced by the appended span.
  return AppendRangeLike(kel::AttrValueRange(KEP::String("White"), 0, 0, QColor(Qt::white).rgba()));
}

// Passing true makes a slot with start == end close its gap as well. The text is what the
// assertion reports for a bad row.
bool ColourWheelModel::RemoveSlot(int row, const QModelIndex&) {
  // A one-value slot closes its gap too (unlike a value range).
  return RemoveRangeAt(row, true, "row < mAttrValuesList.size()");
}
