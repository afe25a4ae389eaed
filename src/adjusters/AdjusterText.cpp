// Parsing of the adjuster text form.
#include "adjusters/AdjusterText.h"

void ParseAdjusterText(const KEP::String& text, KEP::String& tag, KEP::String& arguments) {
  const int open = text.FindChar('(');
  if (open < 0) {
    tag = text;
    arguments = KEP::String();
    return;
  }
  tag = text.Mid(0, open);
  // The ')' is searched only after the '(', so a ')' before it is ignored. For "IADJ(1, 10, 1)"
  // open is 4 and close is 13, so the arguments are the 8 characters "1, 10, 1".
  const int close = open + 1 < text.Count() ? text.FindChar(')', open + 1) : -1;
  const int end = close < 0 ? text.Len() : close;
  arguments = text.Mid(open + 1, end - open - 1);
}

void SplitArgumentList(const KEP::String& arguments, std::vector<KEP::String>& pieces) {
  pieces.clear();
  const int length = arguments.Len();
  int start = 0;
  while (true) {
    const int comma = start < arguments.Count() ? arguments.FindChar(',', start) : -1;
    if (comma < 0) {
      // The last piece is kept unless the text ended in a comma: "1,2," gives "1" and "2", "a,,b"
      // gives "a", "" and "b", and "" gives one empty piece.
      if (start < length || pieces.empty()) pieces.push_back(arguments.Mid(start, length - start));
      return;
    }
    pieces.push_back(arguments.Mid(start, comma - start));
    start = comma + 1;
  }
}
