// Small helpers the VXF readers share for attributes of DOM elements.
#pragma once

#include <QDomElement>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace kel::vxf {

// The text quoted in a refusal reason: UTF-8, cut to 40 characters.
std::string Quote(const QString& text);

// The attribute's text; throws the "ASSERT failed" error naming `what` when it is missing.
QString RequiredAttribute(const QDomElement& element, const char* name, const std::string& what);

// A decimal integer as the VXF readers read levels and counts: surrounding blanks allowed, any
// text that is not a 32-bit decimal number reads as 0.
std::int32_t DecimalOrZero(const QString& text);

// A decimal 32-bit integer, or nothing when the text is not one.
std::optional<std::int32_t> Decimal(const QString& text);

// A one-based number from the file (cells, wheels, partner channels) made zero-based: the
// attribute read as DecimalOrZero minus one, -1 when it is absent. Nothing is refused here: "0" and
// a text that is no number give -1 (as an absent attribute), a negative number gives an index below
// -1; whoever uses the index as a position checks it against its table. The smallest 32-bit
// number stays itself (one less does not exist).
std::int32_t OneBasedIndex(const QDomElement& element, const char* name);

// A required single-precision number times 100, rounded as the caller says, as a whole number in
// [low, high]; a missing, non-numeric or out-of-range value throws the "ASSERT failed" error.
enum class Hundredths { kTruncate, kRoundHalfUp };
std::int32_t RequiredHundredths(const QDomElement& element, const char* name, Hundredths rounding,
                                std::int32_t low, std::int32_t high, const std::string& what);

}  // namespace kel::vxf
