// Collects what the program logs through the default spdlog logger, for tests that check their
// warnings. Only for suites that link spdlog (through rw_base).
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rw::test {

// Collects what is logged to the default spdlog logger while it lives.
class WarningCapture {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
    std::string function;
  };

  WarningCapture() : mSink(std::make_shared<Sink>()) { spdlog::default_logger()->sinks().push_back(mSink); }
  ~WarningCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    std::erase(sinks, mSink);
  }
  std::vector<Line> Lines() {
    std::lock_guard lock(mSink->linesMutex);
    return mSink->lines;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const Line& line : Lines()) texts.push_back(line.text);
    return texts;
  }
  // How many lines of at least `level` hold `text`.
  std::size_t Containing(std::string_view text, spdlog::level::level_enum level = spdlog::level::warn) {
    const std::vector<Line> lines = Lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const Line& line) {
      return line.level >= level && line.text.find(text) != std::string::npos;
    }));
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex linesMutex;
    std::vector<Line> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard lock(linesMutex);
      lines.push_back({message.level, std::string(message.payload.data(), message.payload.size()),
                       message.source.funcname ? message.source.funcname : ""});
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> mSink;
};

}  // namespace rw::test
