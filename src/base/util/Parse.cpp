// Stream helpers of the hand-written parsers.
#include "base/util/Parse.h"

#include <ios>

namespace utl::parse {
namespace {

// Tabs count only for IsAnySpace; IsLineSpace covers just line feed, carriage return and space.
bool IsLineSpace(int c) { return c == '\n' || c == '\r' || c == ' '; }
bool IsAnySpace(int c) { return c == '\t' || IsLineSpace(c); }

// It peeks before each get, so the first character that does not match stays in the stream; that
// character, or EOF, is returned.
template <typename Stream, typename Pred>
typename Stream::int_type SkipWhile(Stream& is, Pred pred) {
  typename Stream::int_type c = is.peek();
  while (c != Stream::traits_type::eof() && pred(c)) {
    is.get();
    c = is.peek();
  }
  return c;
}

}  // namespace

int SkipWhiteSpace(std::istream& is) { return SkipWhile(is, IsLineSpace); }

int SkipAllWhiteSpace(std::istream& is) {
  is.unsetf(std::ios_base::skipws);
  return SkipWhile(is, IsAnySpace);
}

std::wint_t SkipAllWhiteSpace(std::wistream& is) {
  is.unsetf(std::ios_base::skipws);
  // Every wide character converts to int unchanged or to a value no space has, and end of input
  // is not passed on.
  return SkipWhile(is, [](std::wint_t c) { return IsAnySpace(static_cast<int>(c)); });
}

// For "ab\ncd" this takes "ab\n" and returns '\n'. For "ab" followed by the end of the stream it
// returns 'b'.
int SkipToEndOfLine(std::istream& is) {
  int last = std::istream::traits_type::eof();
  for (int c = is.get(); c != std::istream::traits_type::eof(); c = is.get()) {
    last = c;
    if (c == '\n') break;
  }
  return last;
}

bool MatchLiteral(std::istream& is, std::string_view literal, bool consume) {
  const std::istream::pos_type start = is.tellg();
  // The state has to be cleared before seekg, because seekg does nothing on a stream whose failbit
  // is set.
  auto rewind = [&] {
    is.clear();
    is.seekg(start);
  };
  for (const char expected : literal) {
    char c = 0;
    if (!(is >> c) || c != expected) {
      rewind();
      return false;
    }
  }
  if (!consume) rewind();
  return true;
}

std::string ReadAll(std::istream& is) {
  std::string result;
  char block[4096];
  while (is.read(block, sizeof block)) result.append(block, sizeof block);
  // The last read falls short and fails, but gcount still gives the bytes it stored, so the tail
  // is appended here.
  result.append(block, static_cast<std::size_t>(is.gcount()));
  return result;
}

}  // namespace utl::parse
