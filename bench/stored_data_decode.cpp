// Speed of making fixture classes from their stored data, over the written JSON texts of all the
// real fixtures kept with the tests, beside yardsticks in the same run: a plain copy of the same
// bytes, nlohmann-json's document parse of the same text and its event parser with a handler that
// does nothing (what any reader built on that parser pays at least, for the text as it is).
// Stored data of form 0 (JSON text) and form 1 (enciphered) are read through each entry point:
// the UTF-16 ones the library has always called, the UTF-8 one, and, for comparison, the reader
// over the kit's counted tree that the text entry points used before the flat document. The Split
// runs divide the form 0 decode into parsing, reading the parsed document into a definition, and
// making the class. Every run reports MB/s of the JSON text (for form 1, of the hexadecimal text).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/config/DeploymentConfig.h"
#include "fixture/json/FixtureClassJson.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  std::vector<std::string> json;          // UTF-8 JSON texts as the class writes them
  std::vector<KEP::String> json16;        // the same as stored (UTF-16)
  std::vector<std::string> enciphered;    // form 1, hexadecimal
  std::vector<KEP::String> enciphered16;  // the same as stored (UTF-16)
  std::int64_t jsonBytes = 0;
  std::int64_t encipheredBytes = 0;
};

const Corpus& Data() {
  static const Corpus corpus = [] {
    Corpus c;
    std::string error;
    if (!rw::DeploymentConfig::LoadFrom(RW_DEV_CONFIG, error)) return c;
    std::vector<std::string> files;
    const fs::path folder = fs::path(RW_SHARED_DATA_DIR) / "fixtures";
    if (!fs::is_directory(folder)) return c;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
      if (!read) continue;
      rw::ComPtr<kel::FixtureClass> fixture(read.Take());
      c.json16.push_back(kel::FixtureClassJsonText(*fixture));
      c.json.push_back(KEP::ToUtf8String(c.json16.back()));
      c.enciphered16.push_back(kel::FixtureClassEncipheredJson(*fixture));
      c.enciphered.push_back(KEP::ToUtf8String(c.enciphered16.back()));
      c.jsonBytes += static_cast<std::int64_t>(c.json.back().size());
      c.encipheredBytes += static_cast<std::int64_t>(c.enciphered.back().size());
    }
    return c;
  }();
  return corpus;
}

bool HaveData(benchmark::State& state) {
  if (!Data().json.empty()) return true;
  state.SkipWithError("the real fixture data or the development configuration is missing");
  return false;
}

void Count(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["fixtures"] = static_cast<double>(Data().json.size());
}

// ---- yardsticks

void BM_Yardstick_Memcpy(benchmark::State& state) {
  if (!HaveData(state)) return;
  std::string target;
  for (auto _ : state) {
    for (const std::string& text : Data().json) {
      target.resize(text.size());
      std::memcpy(target.data(), text.data(), text.size());
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
  Count(state, Data().jsonBytes);
}

void BM_Yardstick_NlohmannParse(benchmark::State& state) {
  if (!HaveData(state)) return;
  for (auto _ : state) {
    for (const std::string& text : Data().json) {
      nlohmann::json document = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(document);
    }
  }
  Count(state, Data().jsonBytes);
}

// Accepts every event and keeps nothing.
struct NoSax {
  using Json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

void BM_Yardstick_NlohmannEvents(benchmark::State& state) {
  if (!HaveData(state)) return;
  for (auto _ : state) {
    for (const std::string& text : Data().json) {
      NoSax sax;
      benchmark::DoNotOptimize(nlohmann::json::sax_parse(text, &sax));
    }
  }
  Count(state, Data().jsonBytes);
}

// ---- fixture classes from stored data

template <class Make>
void Decode(benchmark::State& state, std::int64_t bytes, Make make) {
  if (!HaveData(state)) return;
  for (auto _ : state) {
    for (std::size_t i = 0; i < Data().json.size(); ++i) {
      rw::ReadResult<kel::FixtureClass> made = make(i);
      if (!made) {
        state.SkipWithError(made.Text().c_str());
        return;
      }
      rw::ComPtr<kel::FixtureClass> fixture(made.Take());
      benchmark::DoNotOptimize(fixture.get());
    }
  }
  Count(state, bytes);
}

void BM_Form0_Utf16(benchmark::State& state) {
  Decode(state, Data().jsonBytes, [](std::size_t i) {
    return kel::FixtureClassFromStoredData(kel::kStoredDataJson, Data().json16[i], 0);
  });
}

void BM_Form0_JsonText(benchmark::State& state) {
  Decode(state, Data().jsonBytes,
         [](std::size_t i) { return kel::FixtureClassFromJsonText(Data().json[i], 0); });
}

void BM_Form1_Utf16(benchmark::State& state) {
  Decode(state, Data().encipheredBytes, [](std::size_t i) {
    return kel::FixtureClassFromStoredData(kel::kStoredDataEnciphered, Data().enciphered16[i], 0);
  });
}

void BM_Form0_Utf8(benchmark::State& state) {
  Decode(state, Data().jsonBytes, [](std::size_t i) {
    return kel::FixtureClassFromStoredDataUtf8(kel::kStoredDataJson, Data().json[i], 0);
  });
}

void BM_Form1_Utf8(benchmark::State& state) {
  Decode(state, Data().encipheredBytes, [](std::size_t i) {
    return kel::FixtureClassFromStoredDataUtf8(kel::kStoredDataEnciphered, Data().enciphered[i], 0);
  });
}

// The reader over the kit's counted tree, which the text entry points used before the flat
// document: the same class from the same text.
void BM_Form0_Tree(benchmark::State& state) {
  Decode(state, Data().jsonBytes, [](std::size_t i) {
    return kel::FixtureClassFromJson(kel::ParseStoredData(kel::kStoredDataJson, Data().json16[i]), 0);
  });
}

// The split of the form 0 decode: the text parsed into the flat document only, and then read
// into a header and a definition (no class made).
void BM_Split_FlatParse(benchmark::State& state) {
  if (!HaveData(state)) return;
  for (auto _ : state) {
    for (const std::string& text : Data().json) {
      jsonxx::FlatDocument document = kel::ParseFixtureJsonFlat(text);
      benchmark::DoNotOptimize(document);
    }
  }
  Count(state, Data().jsonBytes);
}

void BM_Split_FlatParseAndRead(benchmark::State& state) {
  if (!HaveData(state)) return;
  for (auto _ : state) {
    for (const std::string& text : Data().json) {
      kel::FixtureJsonHeader header;
      kel::FixtureAttributes definition;
      const jsonxx::FlatDocument document = kel::ParseFixtureJsonFlat(text);
      kel::ReadFixtureJson(document.root(), header, definition);
      benchmark::DoNotOptimize(definition);
    }
  }
  Count(state, Data().jsonBytes);
}

// Only the reading of parsed documents into a header and a definition.
void BM_Split_ReadParsed(benchmark::State& state) {
  if (!HaveData(state)) return;
  std::vector<jsonxx::FlatDocument> documents;
  for (const std::string& text : Data().json) documents.push_back(kel::ParseFixtureJsonFlat(text));
  for (auto _ : state) {
    for (const jsonxx::FlatDocument& document : documents) {
      kel::FixtureJsonHeader header;
      kel::FixtureAttributes definition;
      kel::ReadFixtureJson(document.root(), header, definition);
      benchmark::DoNotOptimize(definition);
    }
  }
  Count(state, Data().jsonBytes);
}

BENCHMARK(BM_Yardstick_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_NlohmannEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form0_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form0_JsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form1_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form0_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form1_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form0_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split_FlatParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split_FlatParseAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split_ReadParsed)->Unit(benchmark::kMillisecond);

}  // namespace
