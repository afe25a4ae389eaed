// The eight facts that describe the computer the account client runs on, and their JSON form.
// On this system they come from /etc/machine-id, /proc/cpuinfo, sysconf, the user id and the host
// name. A fact that cannot be read is empty text or 0; collecting never fails as a whole.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::pass_gate {

struct MachineInfo {
  std::string hwSerialNumber;         // "HW_SERIAL_NUMBER": the machine id, read once per process
  std::string hostName;               // "HOST_NAME"
  std::string osName;                 // "OS_NAME": always "Linux"
  std::string fileSystemId;           // "FILESYSTEM_ID": the user id in decimal
  std::string cpuName;                // "CPU_NAME": the first processor's model name
  std::int32_t cpuSpeedMhz = 0;       // "CPU_SPEED_MHZ": the first processor's speed
  std::int32_t numLogicalCpus = 0;    // "NUM_LOGICAL_CPUS"
  std::int32_t physicalMemoryMb = 0;  // "PHYSICAL_MEMORY_SIZE_MB"

  // Every fact read anew, except the serial number.
  static MachineInfo Collect();
  // One object with the eight keys, every value a JSON string (integers as decimal text).
  nlohmann::json ToJson() const;
};

// The machine id from /etc/machine-id (surrounding white space removed), read once per process;
// empty when it cannot be read, and then empty for the rest of the process.
std::string GetBaseboardSerial();
std::string GetHostName();
// "Linux".
std::string GetOsName();
// The decimal digits of the current user's id.
std::string GetUserSidDigits();
std::string GetCpuName();
std::int32_t GetCpuSpeedMhz();
std::int32_t GetLogicalCpuCount();
std::int32_t GetPhysicalMemoryMb();

// The first processor's "model name" and the whole MHz of its "cpu MHz" in /proc/cpuinfo text;
// empty text and 0 for what the text lacks or holds malformed.
void ParseCpuInfo(const std::string& cpuinfo, std::string& name, std::int32_t& mhz);

}  // namespace velmora::pass_gate
