// The text form of an adjuster: a type tag with an optional parameter list in parentheses,
// such as "IADJ(1, 10, 1)".
#pragma once

#include <vector>

#include "kep/string/KEPString.h"

// Without '(' the whole text is the tag and the arguments are empty. Otherwise the tag is the
// text before the first '(' and the arguments what lies between it and the first ')' after it;
// without such a ')' the arguments run to the end of the text. Nothing is trimmed.
void ParseAdjusterText(const KEP::String& text, KEP::String& tag, KEP::String& arguments);

// Cuts the arguments at every ',' into pieces that keep their blanks. A comma at the very end
// adds no empty last piece; the empty text gives one empty piece.
void SplitArgumentList(const KEP::String& arguments, std::vector<KEP::String>& pieces);
