// Machine facts and their JSON form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "webapi/MachineInfo.h"

namespace velmora::pass_gate {
namespace {

// Checks three things about MachineInfo. ToJson turns every field, numbers included, into a string
// member under a fixed upper-case key. Collect reads facts from the running Linux machine that
// agree with the system and stay the same between calls. ParseCpuInfo pulls a model name and a
// whole-megahertz speed out of "key : value" text, resetting both outputs when the text lacks or
// garbles them.
TEST(MachineInfoTest, JsonFormHasEightStringMembersInKeyOrder) {
  MachineInfo info;
  info.hwSerialNumber = "abc";
  info.hostName = "studio";
  info.osName = "Linux";
  info.fileSystemId = "1000";
  info.cpuName = " Example CPU ";
  info.cpuSpeedMhz = 2592;
  info.numLogicalCpus = 8;
  info.physicalMemoryMb = 16384;
  const nlohmann::json json = info.ToJson();
  // Eight fields were set and eight members are expected, so no field is dropped or merged into
  // another.
  ASSERT_EQ(json.size(), 8u);
  for (const auto& [key, value] : json.items()) EXPECT_TRUE(value.is_string()) << key;
  EXPECT_EQ(json["CPU_SPEED_MHZ"], "2592");
  EXPECT_EQ(json["PHYSICAL_MEMORY_SIZE_MB"], "16384");
  // nlohmann::json's default object keeps its keys sorted, so the dump is in alphabetical key
  // order whatever the assignment order; the blanks around the CPU name are kept as given.
  EXPECT_EQ(json.dump(),
            "{\"CPU_NAME\":\" Example CPU "
            "\",\"CPU_SPEED_MHZ\":\"2592\",\"FILESYSTEM_ID\":\"1000\",\"HOST_NAME\":\"studio\","
            "\"HW_SERIAL_NUMBER\":\"abc\",\"NUM_LOGICAL_CPUS\":\"8\",\"OS_NAME\":\"Linux\",\"PHYSICAL_MEMORY_"
            "SIZE_MB\":"
            "\"16384\"}");
  // A negative speed is written with its sign rather than being rejected or clamped.
  info.cpuSpeedMhz = -5;
  EXPECT_EQ(info.ToJson()["CPU_SPEED_MHZ"], "-5");
}

TEST(MachineInfoTest, CollectReadsThisMachine) {
  const MachineInfo info = MachineInfo::Collect();
  EXPECT_EQ(info.osName, "Linux");
  // The file-system id is the decimal form of the calling user's id.
  EXPECT_EQ(info.fileSystemId, std::to_string(::getuid()));
  EXPECT_GT(info.numLogicalCpus, 0);
  EXPECT_GT(info.physicalMemoryMb, 0);
  EXPECT_FALSE(info.hostName.empty());
  // The serial must equal what GetBaseboardSerial returns and hold no line end.
  EXPECT_EQ(info.hwSerialNumber, GetBaseboardSerial());
  EXPECT_EQ(info.hwSerialNumber.find('\n'), std::string::npos);
  // The facts of the session key stay the same from one collection to the next.
  const MachineInfo again = MachineInfo::Collect();
  EXPECT_EQ(again.hwSerialNumber, info.hwSerialNumber);
  EXPECT_EQ(again.numLogicalCpus, info.numLogicalCpus);
  EXPECT_EQ(again.physicalMemoryMb, info.physicalMemoryMb);
}

TEST(MachineInfoTest, ParseCpuInfo) {
  // Each case is the input text, the expected name and the expected megahertz. The first case
  // shows that the first processor block wins and that 2592.006 becomes 2592. A speed of 1e12, too
  // large for int32, gives 0, and an empty model name gives an empty string.
  const struct {
    const char* text;
    const char* name;
    std::int32_t mhz;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: Example CPU @ 2.60GHz\ncpu MHz\t\t: 2592.006\n"
       "processor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 800.000\n",
       "Example CPU @ 2.60GHz", 2592},
      {"processor\t: 0\nBogoMIPS\t: 50.00\n", "", 0},  // no model name or speed (some ARM systems)
      {"model name\t: X\ncpu MHz\t: fast\n", "X", 0},  // malformed speed
      {"cpu MHz\t: 1e12\n", "", 0},                    // out of range
      {"model name\t:\n", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    // The outputs start as "stale" and -1, so each case proves ParseCpuInfo overwrites both, even
    // when the text yields nothing and the result is empty and 0.
    std::string name = "stale";
    std::int32_t mhz = -1;
    ParseCpuInfo(c.text, name, mhz);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(mhz, c.mhz) << c.text;
  }
}

}  // namespace
}  // namespace velmora::pass_gate
