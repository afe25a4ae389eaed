// libFuzzer target for the fixture JSON reader: the input is read as fixture JSON text and as
// form 1 stored data under a fixed key. A text that reads must write and read back to an equal
// fixture; anything else must end in the reader's typed errors.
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

rw::StoredDataKey FuzzKey() {
  rw::StoredDataKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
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
