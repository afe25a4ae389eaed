// The cost of writing a trace record line with its text kept on one line, beside its yardstick:
// the same line with the text written as it comes.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "base/trace/TraceMessage.h"

namespace {

using tv::tracesys::TraceMessageRep;

// The text of a record, `size` bytes or a few more: kind 0 plain ASCII, 1 with letters beyond ASCII
// in every few words, 2 with a line break and a tab (escaped) in every 35 bytes.
std::string RecordText(std::int64_t kind, std::int64_t size) {
  const char* pieces[] = {"Fixture 12 stored; mode 3 has 14 channels. ",
                          "Lumi\u00E8re \u00C9clair \u5149 stored. ",
                          "Line one of a report,\r\n\tline two. "};
  std::string text;
  while (static_cast<std::int64_t>(text.size()) < size) text += pieces[kind];
  return text;
}

TraceMessageRep Message(const benchmark::State& state) {
  TraceMessageRep message;
  message.mTime = TimeDate(1704110407.0, 0.0);
  message.mLevel = 3;
  message.mGroupPath = "tw.fixlib.cloud";
  message.mText = RecordText(state.range(0), state.range(1));
  return message;
}

// The record line as it was written before texts were kept on one line.
void WriteAsItComes(std::ostream& out, const TraceMessageRep& message) {
  out << message.mTime.FormatDateTime(true, 2) << ", " << tv::tracesys::TraceLevelName(message.mLevel) << ", "
      << message.mGroupPath << ", " << message.mText << "\r\n";
}

template <void (*Write)(std::ostream&, const TraceMessageRep&)>
void BM_Record(benchmark::State& state) {
  const TraceMessageRep message = Message(state);
  std::ostringstream out;
  for (auto _ : state) {
    out.seekp(0);
    Write(out, message);
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.mText.size()));
}

void Texts(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"kind", "bytes"});
  for (const std::int64_t kind : {0, 1, 2}) {
    for (const std::int64_t bytes : {80, 4000}) benchmark->Args({kind, bytes});
  }
}

BENCHMARK(BM_Record<WriteAsItComes>)->Name("AsItComes")->Apply(Texts);
BENCHMARK(BM_Record<tv::tracesys::WriteTraceRecord>)->Name("OneLine")->Apply(Texts);

}  // namespace
