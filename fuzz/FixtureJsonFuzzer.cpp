// libFuzzer target for the fixture JSON reader: the input is read as fixture JSON text and as
// form 1 stored data under a fixed key. A text that reads must write and read back to an equal
// fixture; anything else must end in the reader's typed errors. The reader over the kit's flat
// document must answer exactly as the one over its counted tree: the same written text, or the
// same failure with the same message.
// Run from build-fuzz (README.md):
//   mkdir -p corpus/fixturejson
//   fuzz/rw_fuzz_fixturejson -max_total_time=60 corpus/fixturejson ../tests/data/json
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixture/json/FixtureJson.h"
#include "fixture/json/StoredData.h"
#include "platform/jsonxx/JsonFieldAccess.h"

namespace {

void ReadAndRoundTrip(const jsonxx::Object& object) {
  kel::FixtureJsonHeader header;
  kel::FixtureAttributes definition;
  kel::ReadFixtureJson(object, header, definition);
  kel::FixtureJsonHeader again;
  kel::FixtureAttributes reread;
  kel::ReadFixtureJson(kel::ParseFixtureJsonText(kel::FixtureJsonText(header, definition)), again, reread);
  if (!(reread == definition) || again.guid != header.guid || again.flags != header.flags ||
      again.compartments != header.compartments) {
    std::abort();  // the writer wrote what the reader reads differently
  }
}

// The written text of what the reader read, or its failure's type and message.
template <class Read>
std::string Outcome(Read read) {
  try {
    kel::FixtureJsonHeader header;
    kel::FixtureAttributes definition;
    read(header, definition);
    return "read: " + kel::FixtureJsonText(header, definition);
  } catch (const jsonxx::tvv::XJson& failure) {
    return std::string("XJson: ") + failure.what();
  } catch (const kel::XFixtureJson& failure) {
    return std::string("XFixtureJson: ") + failure.what();
  }
}

void CompareReaders(const std::string& text) {
  const std::string tree = Outcome([&](kel::FixtureJsonHeader& header, kel::FixtureAttributes& definition) {
    kel::ReadFixtureJson(kel::ParseFixtureJsonText(text), header, definition);
  });
  const std::string flat = Outcome([&](kel::FixtureJsonHeader& header, kel::FixtureAttributes& definition) {
    const jsonxx::FlatDocument document = kel::ParseFixtureJsonFlat(text);
    kel::ReadFixtureJson(document.root(), header, definition);
  });
  if (tree != flat) std::abort();  // the two readers answer differently
}

rw::StoredDataKey FuzzKey() {
  rw::StoredDataKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CompareReaders(text);
  try {
    ReadAndRoundTrip(kel::ParseFixtureJsonText(text));
  } catch (const jsonxx::tvv::XJson&) {
  } catch (const kel::XFixtureJson&) {
  }
  try {
    const std::string json = kel::DecipherStoredData(std::string_view(text), FuzzKey());
    ReadAndRoundTrip(kel::ParseFixtureJsonText(json));
  } catch (const jsonxx::tvv::XJson&) {
  } catch (const kel::XFixtureJson&) {
  }
  return 0;
}
