// A test's view of the "keplib" trace group: keeps the texts the group flushes while it lives.
#pragma once

#include <string>
#include <vector>

#include "base/sys/Trace.h"

namespace rw::test {

class KepLibWatch : public sys::trace::TraceLogger {
 public:
  KepLibWatch() { gTraceKepLib.SetLogger(this); }
  ~KepLibWatch() { gTraceKepLib.SetLogger(sys::trace::GetTraceLogger()); }
  KepLibWatch(const KepLibWatch&) = delete;
  KepLibWatch& operator=(const KepLibWatch&) = delete;

  void TraceEx(TraceGroup& group, unsigned level, const char* text, std::int32_t) override {
    Trace(group, level, text);
  }
  // Each text after its level: "3 Executing Set Control Group".
  void Trace(TraceGroup&, unsigned level, const char* text) override {
    texts.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> texts;
};

}  // namespace rw::test
