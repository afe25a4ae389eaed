// The util library's load-time statics. The library is a shared object, so these run when the
// program or a test loads it. Each value is also built on first use, so a static of another
// library that reads it earlier still gets the right value.
#include "base/util/LoadStatics.h"

#include <ctime>
#include <vector>

#include "base/util/TimeDate.h"

namespace sys {

std::uint32_t GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

std::uint32_t ProcessStartTick() {
  static const std::uint32_t start = GetTickCount();
  return start;
}

}  // namespace sys

namespace utl {
namespace {

LoadStaticsReport& Report() {
  static LoadStaticsReport report;
  return report;
}

// One registered test item of the util library; the library registers none.
struct TestItem {
  const char* name;
  bool (*run)();
};

struct LoadStatics {
  LoadStatics() {
    LoadStaticsReport& report = Report();
    sys::ProcessStartTick();
    report.startTickSet = true;
    report.epochComputed = TimeDateEpoch::Get().mDayNumber1970 == 2440588;
    {
      std::vector<TestItem> registry;  // the util test registry: built, found empty, released
      report.registeredTests = static_cast<int>(registry.size());
    }
    report.testRegistryBuilt = true;
  }
};

const LoadStatics gLoadStatics;

}  // namespace

const LoadStaticsReport& GetLoadStaticsReport() { return Report(); }

}  // namespace utl
