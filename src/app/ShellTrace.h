// One line of text into a trace group of the shell, at a level (1 error, 2 warning, 3 info).
#pragma once

#include <string>

class TraceGroup;

namespace rw::app {

// Records the text in the group when the group is enabled; does nothing otherwise.
void TraceLine(TraceGroup& group, unsigned level, const std::string& text);

}  // namespace rw::app
