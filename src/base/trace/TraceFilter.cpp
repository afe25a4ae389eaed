// Filters and outputs of the trace system.
#include "base/trace/TraceFilter.h"

namespace tv::tracesys {

// The base output drops every record.
void TraceSink::Output(TraceMessageRep&) {}

bool TraceFilter::Accepts(std::int32_t groupId) const {
  // A negative id or one beyond the set is refused. With 3 bits, id 5 gives false.
  return groupId >= 0 && static_cast<std::size_t>(groupId) < mGroups.size() && mGroups[groupId];
}

void TraceFilter::SetGroup(std::int32_t groupId, bool on) {
  if (groupId < 0) return;
  const auto index = static_cast<std::size_t>(groupId);
  // The set grows to fit, and new bits start off. SetGroup(5, true) on an empty set makes 6 bits
  // with only bit 5 on.
  if (index >= mGroups.size()) mGroups.resize(index + 1);
  mGroups[index] = on;
}

void TraceFilter::Deliver(TraceMessageRep& message) {
  // Accepts is virtual, so an AllPassFilter delivers every group.
  if (!Accepts(message.mGroupId)) return;
  for (TraceSink* sink : mOutputs) sink->Output(message);
}

FileLoggerOutput::FileLoggerOutput(const std::string& path, bool flush) : mFlush(flush) { mFile.Open(path); }

void FileLoggerOutput::Output(TraceMessageRep& message) { mFile.Write(message, "\n", mFlush); }

void FunctionLoggerOutput::Output(TraceMessageRep& message) {
  // An empty callback drops the record.
  if (mCallback) mCallback(message.mGroupId, message.mLevel, message.mText.c_str());
}

}  // namespace tv::tracesys
