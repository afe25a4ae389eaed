// A text of a trace record written so that it stays on its line, whatever it holds: the characters
// that would end the line, steer a terminal or turn the order of what follows are written as
// visible escapes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

namespace tv::tracesys {

// The escapes. Each stands for exactly what it replaces, so the text can be read back:
//   "\\"           a backslash;
//   "\r" "\n" "\t" carriage return, line feed, tab;
//   "\xNN"         one byte, NN its value in upper-case hexadecimal: every other C0 control (NUL
//                  too), DEL, and every byte that is no part of well-formed UTF-8 (a stray
//                  continuation byte, a cut sequence, an overlong form, a surrogate, a value above
//                  U+10FFFF), one escape per byte, so that a broken sequence never hides the byte
//                  after it;
//   "\uNNNN"       one character, NNNN its code point in upper-case hexadecimal: the C1 controls
//                  U+0080-U+009F, the bidirectional format characters U+061C, U+200E, U+200F,
//                  U+202A-U+202E and U+2066-U+2069, and the line and paragraph separators U+2028
//                  and U+2029.
// Everything else (printable ASCII, every other well-formed UTF-8 character) stands as it is. A
// line break in a text of the program's own is thus read as "\n" within its one record.

// Writes the text with the escapes. A text with nothing to escape is written in one piece, without
// a copy; otherwise the runs between the escapes are written as they stand.
void WriteLineSafe(std::ostream& out, std::string_view text);

// Puts the text with the escapes at `to`, at most `room` bytes, and adds their number to
// `written`. What does not fit is left out from the first character or escape that does not fit
// whole on, so that the end is never half an escape or half a character. Whether all of it fit.
bool PutLineSafe(std::string_view text, char* to, std::size_t room, std::size_t& written);

}  // namespace tv::tracesys
