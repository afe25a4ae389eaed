// Hostile and truncated streams: the seed corpus and every prefix of each valid seed end with a
// clear error (or read what is there), never a crash, an unbounded allocation or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "framework/stream/StreamExercise.h"
#include "framework/stream/StreamTestSupport.h"
#include "kep/core/KEPX.h"

namespace {

using rw::ComPtr;
using rw::test::Bytes;
using rw::test::OpenIn;

// Loads every .bin file in the streams data folder, keyed by file name so tests can pick a seed by
// name and loops visit seeds in sorted name order. Files with other extensions are skipped. An
// empty seed or an empty folder is reported as a non-fatal failure, so the remaining checks still
// run on whatever was found.
std::map<std::string, Bytes> SeedStreams() {
  std::map<std::string, Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(RW_TEST_DATA_DIR "/streams")) {
    if (entry.path().extension() != ".bin") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Reads the whole file, in binary mode so every byte arrives unchanged.
    Bytes bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_FALSE(bytes.empty()) << "the seed " << entry.path() << " is empty";
    seeds[entry.path().filename().string()] = std::move(bytes);
  }
  EXPECT_FALSE(seeds.empty()) << "no seed streams in " << RW_TEST_DATA_DIR "/streams";
  return seeds;
}

// Each listed seed must be refused when the stream is created: OpenIn returns null and reports
// exactly the listed code, so the damaged tables are caught before any read.
TEST(HostileStreamTest, TablesThatCannotBeReadFailCreation) {
  const std::map<std::string, HRESULT> expected = {
      {"hostile-huge-directory.bin", KEP_E_ARRAY_INPUT_ERROR},
      {"hostile-huge-class-table.bin", KEP_E_ARRAY_INPUT_ERROR},
      {"hostile-broken-framing.bin", KEP_E_ARRAY_INPUT_ERROR},
      {"hostile-offsets-past-end.bin", E_FAIL},
      {"hostile-kind1-tables.bin", E_FAIL},
  };
  const auto seeds = SeedStreams();
  for (const auto& [name, code] : expected) {
    SCOPED_TRACE(name);
    // Fatal here because seeds.at below would throw for a missing seed.
    ASSERT_EQ(seeds.count(name), 1u);
    HRESULT hr = S_OK;
    EXPECT_FALSE(OpenIn(seeds.at(name), &hr));
    EXPECT_EQ(hr, code);
  }
}

// These seeds do open, so the damage is only met by the read itself, which must end with E_FAIL.
TEST(HostileStreamTest, HugeLengthsInTinyStreamsFail) {
  const auto seeds = SeedStreams();
  {
    ComPtr<IBinInStream> in = OpenIn(seeds.at("hostile-huge-string.bin"));
    ASSERT_TRUE(in);
    KEP::String text;
    EXPECT_EQ(in->ReadString(&text), E_FAIL);
  }
  {
    ComPtr<IBinInStream> in = OpenIn(seeds.at("hostile-huge-blob.bin"));
    ASSERT_TRUE(in);
    KEP::TypedValue value;
    EXPECT_EQ(value.Load(*in.get()), E_FAIL);
  }
}

TEST(HostileStreamTest, EveryStreamAndEveryPrefixEnds) {
  for (const auto& [name, bytes] : SeedStreams()) {
    SCOPED_TRACE(name);
    // The bound is inclusive, so both the empty prefix and the complete seed are tried: a 20-byte
    // seed gives 21 streams.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      ComPtr<IBinInStream> in = OpenIn(prefix);
      // A prefix too short for the header or its tables is refused at creation, which is an
      // accepted ending here.
      if (!in) continue;
      rw::test::ExerciseStream(*in.get());
      // Whatever the reads found, once the stream is in error it stays there.
      if (in->GetStatus() != S_OK) {
        // Starts at 1 so the check below shows that the failed read also cleared its output to 0.
        std::int32_t value = 1;
        EXPECT_EQ(in->ReadLong(&value), E_FAIL);
        EXPECT_EQ(value, 0);
      }
    }
  }
}

}  // namespace
