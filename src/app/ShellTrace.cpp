/*
 * Writes the text under the group's own lock, ends it with a NUL, then flushes it at the given
 * level.
 */
#include "app/ShellTrace.h"

#include <mutex>

#include "base/sys/TraceGroup.h"

namespace rw::app {

void TraceLine(TraceGroup& group, unsigned level, const std::string& text) {
  if (!group.IsEnabled()) return;
  std::lock_guard lock(group);
  group.Stream() << text << '\0';
  group.Flush(level);
}

}  // namespace rw::app
