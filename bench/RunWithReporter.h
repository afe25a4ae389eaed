// The main of a benchmark program that prints its closing figures (ours beside its yardstick)
// through a reporter of its own.
#pragma once

#include <benchmark/benchmark.h>

template <class Reporter>
int RunWithReporter(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
