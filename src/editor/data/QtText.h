// Editor texts (KEP::String, UTF-16) as Qt texts and as UTF-8.
#pragma once

#include <QString>
#include <string>

#include "kep/string/KEPString.h"

namespace Fe {

using KEP::ToQString;

// UTF-8; a lone surrogate becomes U+FFFD instead of failing.
inline std::string ToUtf8(const KEP::String& text) { return ToQString(text).toUtf8().toStdString(); }

}  // namespace Fe
