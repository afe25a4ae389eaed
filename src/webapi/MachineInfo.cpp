// Machine facts from the Linux system.
#include "webapi/MachineInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>

namespace velmora::pass_gate {

namespace {

// At most 1 MiB is kept from any file read here; a longer file is cut at that size, not rejected.
constexpr std::size_t kMaxProcFileSize = 1 << 20;

// Empty text when the file cannot be opened; otherwise reads byte by byte to end of stream,
// without relying on the file's reported size.
std::string ReadSmallFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text;
  text.reserve(4096);
  std::istreambuf_iterator<char> it(file), end;
  for (; it != end && text.size() < kMaxProcFileSize; ++it) text.push_back(*it);
  return text;
}

std::string Trim(const std::string& text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  // The backward scan stops at begin, so all-blank text gives begin == end and an empty result.
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
  return std::string(begin, end);
}

// sysconf reports failure as -1, which maps to 0 here; values above the int32 maximum are capped
// at it.
std::int32_t ClampToInt32(long long value) {
  if (value < 0) return 0;
  return static_cast<std::int32_t>(std::min<long long>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void ParseCpuInfo(const std::string& cpuinfo, std::string& name, std::int32_t& mhz) {
  name.clear();
  mhz = 0;
  bool haveName = false, haveMhz = false;
  std::istringstream lines(cpuinfo);
  // Only the first "model name" and the first "cpu MHz" lines count; reading stops once both have
  // been seen.
  for (std::string line; std::getline(lines, line) && !(haveName && haveMhz);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    // The value as given after ": ", leading or trailing blanks of the name included.
    const std::string value = line.substr(std::min(colon + 2, line.size()));
    if (key == "model name" && !haveName) {
      name = value;
      haveName = true;
    } else if (key == "cpu MHz" && !haveMhz) {
      haveMhz = true;
      // E.g. "cpu MHz : 2893.204" gives the key "cpu MHz" and 2893; a first MHz line that does not
      // parse still ends the search for it and leaves 0.
      const std::string digits = Trim(value);
      char* end = nullptr;
      const double speed = std::strtod(digits.c_str(), &end);
      if (end != digits.c_str() && speed >= 0 &&
          speed < static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        mhz = static_cast<std::int32_t>(speed);
      }
    }
  }
}

std::string GetBaseboardSerial() {
  static std::once_flag once;
  static std::string serial;
  // call_once has the first caller read the file for all threads; a failed read is never retried.
  std::call_once(once, [] { serial = Trim(ReadSmallFile("/etc/machine-id")); });
  return serial;
}

std::string GetHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is never passed to gethostname, so the text stays
  // terminated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string GetOsName() { return "Linux"; }

std::string GetUserSidDigits() { return std::to_string(static_cast<unsigned long long>(::getuid())); }

std::string GetCpuName() {
  std::string name;
  std::int32_t mhz = 0;
  ParseCpuInfo(ReadSmallFile("/proc/cpuinfo"), name, mhz);
  return name;
}

std::int32_t GetCpuSpeedMhz() {
  std::string name;
  std::int32_t mhz = 0;
  ParseCpuInfo(ReadSmallFile("/proc/cpuinfo"), name, mhz);
  return mhz;
}

std::int32_t GetLogicalCpuCount() { return ClampToInt32(::sysconf(_SC_NPROCESSORS_CONF)); }

std::int32_t GetPhysicalMemoryMb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Example: 4,000,000 pages of 4096 bytes is 16,384,000,000 bytes, and dividing by 1,048,576
  // gives 15625 MB.
  return ClampToInt32(static_cast<long long>(pages) * pageSize / (1024LL * 1024LL));
}

MachineInfo MachineInfo::Collect() {
  MachineInfo info;
  info.hwSerialNumber = GetBaseboardSerial();
  info.hostName = GetHostName();
  info.osName = GetOsName();
  info.fileSystemId = GetUserSidDigits();
  // Reads /proc/cpuinfo once for both name and speed, where GetCpuName and GetCpuSpeedMhz each
  // read it separately.
  ParseCpuInfo(ReadSmallFile("/proc/cpuinfo"), info.cpuName, info.cpuSpeedMhz);
  info.numLogicalCpus = GetLogicalCpuCount();
  info.physicalMemoryMb = GetPhysicalMemoryMb();
  return info;
}

nlohmann::json MachineInfo::ToJson() const {
  // Integers go out as decimal strings; cpuSpeedMhz 2893 becomes "2893".
  return nlohmann::json{
      {"HW_SERIAL_NUMBER", hwSerialNumber},
      {"HOST_NAME", hostName},
      {"OS_NAME", osName},
      {"FILESYSTEM_ID", fileSystemId},
      {"CPU_NAME", cpuName},
      {"CPU_SPEED_MHZ", std::to_string(cpuSpeedMhz)},
      {"NUM_LOGICAL_CPUS", std::to_string(numLogicalCpus)},
      {"PHYSICAL_MEMORY_SIZE_MB", std::to_string(physicalMemoryMb)},
  };
}

}  // namespace velmora::pass_gate
