// Filters and outputs of the trace system: a filter passes the records of its groups to its
// outputs.
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/trace/TraceLogFile.h"
#include "base/trace/TraceMessage.h"

namespace tv::tracesys {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Output(TraceMessageRep& message);
};

class TraceFilter {
 public:
  virtual ~TraceFilter() = default;
  // Whether records of the group pass; a group beyond the set does not.
  virtual bool Accepts(std::int32_t groupId) const;
  virtual void SetGroup(std::int32_t groupId, bool on);
  // Hands an accepted record to every output, in the order they were added.
  virtual void Deliver(TraceMessageRep& message);

  // The outputs are owned by the trace system's sink table; one may appear more than once.
  void AddOutput(TraceSink* sink) { mOutputs.push_back(sink); }

 private:
  boost::dynamic_bitset<> mGroups;
  std::vector<TraceSink*> mOutputs;
};

// A filter that passes every group.
class AllPassFilter : public TraceFilter {
 public:
  bool Accepts(std::int32_t) const override { return true; }
};

// Writes each record line, and one more line feed, to a file emptied when the output is made. A
// file that cannot be opened drops every record; a failed write is retried at the next record
// (TraceLogFile).
class FileLoggerOutput : public TraceSink {
 public:
  FileLoggerOutput(const std::string& path, bool flush);
  void Output(TraceMessageRep& message) override;

 private:
  TraceLogFile mFile;
  bool mFlush;
};

// Calls a function with the group id, the level and the text of each record: one call per record,
// inside the process, with the text as it was recorded (no escapes), for the function to show or
// keep as it needs. A function that writes the text out as lines writes it with WriteLineSafe
// (TraceLineText.h), as the log files do.
class FunctionLoggerOutput : public TraceSink {
 public:
  using Callback = std::function<void(std::int32_t groupId, std::int32_t level, const char* text)>;
  explicit FunctionLoggerOutput(Callback callback) : mCallback(std::move(callback)) {}
  void Output(TraceMessageRep& message) override;

 private:
  Callback mCallback;
};

}  // namespace tv::tracesys
