// Attribute helpers of the VXF readers.
#include "formats/vxf/VxfXml.h"

#include <cmath>
#include <limits>

#include "formats/vxf/VxfError.h"

namespace kel::vxf {

std::string Quote(const QString& text) {
  constexpr int kLongest = 40;
  const QString shown = text.size() > kLongest ? text.left(kLongest) + QStringLiteral("...") : text;
  // Appended piece by piece: GCC 12 warns (-Wrestrict) about the inlined "\"" + text + "\"" at -O2.
  std::string quoted(1, '"');
  quoted += shown.toStdString();
  quoted += '"';
  return quoted;
}

QString RequiredAttribute(const QDomElement& element, const char* name, const std::string& what) {
  const QString key = QString::fromLatin1(name);
  if (!element.hasAttribute(key)) ThrowVxfError(what + ": the attribute \"" + name + "\" is missing");
  return element.attribute(key);
}

std::optional<std::int32_t> Decimal(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

std::int32_t DecimalOrZero(const QString& text) { return Decimal(text).value_or(0); }

std::int32_t OneBasedIndex(const QDomElement& element, const char* name) {
  const QString key = QString::fromLatin1(name);
  if (!element.hasAttribute(key)) return -1;
  const std::int32_t number = DecimalOrZero(element.attribute(key));
  if (number == std::numeric_limits<std::int32_t>::min()) return number;
  return number - 1;
}

std::int32_t RequiredHundredths(const QDomElement& element, const char* name, Hundredths rounding,
                                std::int32_t low, std::int32_t high, const std::string& what) {
  const QString text = RequiredAttribute(element, name, what);
  bool ok = false;
  const float number = text.toFloat(&ok);
  // Scaled in single precision as the file's numbers are single-precision values.
  const float scaled = number * 100.0f;
  const double value =
      rounding == Hundredths::kRoundHalfUp ? static_cast<double>(scaled) + 0.5 : static_cast<double>(scaled);
  // Truncation toward zero lands in [low, high] exactly when the value lies in (low - 1, high + 1).
  if (!ok || !std::isfinite(value) || value <= static_cast<double>(low) - 1.0 ||
      value >= static_cast<double>(high) + 1.0) {
    ThrowVxfError(what + ": \"" + name + "\" " + Quote(text) + " is not a number in range");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace kel::vxf
