// Small helpers for hand-written parsers over narrow input streams.
#pragma once

#include <cwchar>
#include <istream>
#include <string>
#include <string_view>

namespace utl::parse {

// Drops line feeds, carriage returns and spaces (not tabs) ahead of the stream's position. Returns
// the next character, or EOF at the end of the stream.
int SkipWhiteSpace(std::istream& is);

// Turns the stream's own white-space skipping off, then drops tabs, line feeds, carriage returns
// and spaces. Returns the next character, or EOF.
int SkipAllWhiteSpace(std::istream& is);
// The same over a wide stream; WEOF at the end.
std::wint_t SkipAllWhiteSpace(std::wistream& is);

// Drops everything up to and including the next line feed (or up to the end of the stream).
// Returns the last character read, or EOF when nothing could be read.
int SkipToEndOfLine(std::istream& is);

// True when the next characters are the literal, read by formatted extraction (so leading white
// space is skipped when the stream's skipws flag is set). A failed match, whether on a differing
// character or at the end of the stream, puts the stream back where it was with its state
// cleared; a match does so too unless consume is set. An empty literal always matches.
bool MatchLiteral(std::istream& is, std::string_view literal, bool consume);

// The rest of the stream as one text. Stops at the first failed read and returns what it has.
std::string ReadAll(std::istream& is);

}  // namespace utl::parse
