// Reading cloud fixture pages through CloudReply::ReadPage: time, and the peak of the heap above
// what it held before (every malloc of the process is counted, Qt's and the JSON kits' included),
// also as a multiple of the body's size.
// - The shapes whose memory matters, at 4, 16 and 64 MiB, each beside a plain read of the same
//   body (yardstick: nlohmann-json's own parse into its tree, of the body made UTF-8 where it is
//   not): small valid records; the same with a byte that is not UTF-8 in each name; one record
//   whose name is all such bytes (NameOfBadBytes); and (at its own size, some 16 MiB) 20 copies
//   of the largest real fixture; the first three also at the reply bound, 128 MiB. The worst page
//   the reply bound lets through, a "data" array of the smallest elements, is measured at 4 and
//   16 MiB, and so are the other shapes a hostile or broken server may send, each at 4 and 16 MiB
//   beside its yardstick (nlohmann-json's tree, or Qt's where only Qt's reader reads the body):
//   "data" of empty objects; the shortest deletions; malformed elements between the shortest
//   deletions; small records with a lone surrogate escape in one name (the JSON kit refuses the
//   page); "ERROR" in each name, checked and then read; the check alone on a page of the smallest
//   elements after one record named "ERROR"; a manufacturer page of the smallest records and one
//   of the smallest elements (each also with all its records read at once, and one of empty
//   arrays); a version reply as long; and one record, a fixture or a deletion, whose long name
//   ends in an escaped NUL.
// - A page that nests far past what the JSON readers read (refused), beside a plain read of a page
//   of fixtures of the same size, at 1, 8 and 64 MiB; and the reply scan alone on such a body.
// Run each in a fresh process (--benchmark_filter naming one), since the allocator keeps what an
// earlier run freed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QByteArray>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "HeapPeak.h"
#include "library/CloudReply.h"
#include "library/CloudReplyText.h"
#include "support/CloudPages.h"

namespace {

constexpr std::size_t kMiB = 1u << 20;

// A body of `size` bytes that nests past every reader: '[' alone, or within a record after a name
// whose bytes are not UTF-8 (so the page is scanned for them).
QByteArray DeepBody(std::size_t size, bool inRecord) {
  const std::string start = inRecord ? "{\"data\": [{\"Name\": \"Lumi\xE8re\", \"Modes\": " : "";
  std::string body = start;
  body.append(size - start.size(), '[');
  return QByteArray::fromStdString(body);
}

// A page of 20 fixtures of `size` bytes in all, each with a definition of even length, as a
// server sends it.
QByteArray PlainPage(std::size_t size) {
  std::string page = "{\"success\": true, \"data\": [";
  const std::size_t each = size / 20;
  for (int i = 1; i <= 20; ++i) {
    std::string record =
        "{\"ID\": \"" + std::to_string(i) + "\", \"GUID\": \"{01234567-89AB-CDEF-0123-4567890ABC" +
        std::to_string(10 + i) +
        "}\", \"Name\": \"Fixture\", \"Manufacturer\": \"1\", \"Class\": \"1\", \"Format\": \"0\", "
        "\"Version\": \"1\", \"VersionMod\": \"" +
        std::to_string(i) + "\", \"Definition\": \"{\\\"Notes\\\": \\\"";
    const std::size_t tail = std::string("\\\"}\"}").size() + (i < 20 ? 2 : 2);
    record.append(each > record.size() + tail ? each - record.size() - tail : 0, 'x');
    record += "\\\"}\"}";
    page += record + (i < 20 ? ", " : "");
  }
  page += "]}";
  return QByteArray::fromStdString(page);
}

enum class Body {
  kDeep,
  kDeepInRecord,
  kPlain,
  kBadName,
  kSmallRecords,
  kSmallRecordsBadName,
  kLargestFixtures,
  kTinyElements,
  kSmallRecordsLoneSurrogate,
  kSmallRecordsNamedError,
  kEmptyObjects,
  kDeletions,
  kDeletionsBetweenMalformed,
  kEachNamedError,
  kTinyElementsAfterError,
  kIdNameRecords,
  kIdNameTinyElements,
  kIdNameEmptyArrays,
  kLongVersionReply,
  kLongNameEndingInNul,
  kDeletionLongNameEndingInNul
};

// Small records, the first one's name made `name` (a text between quotes as it stands).
std::string SmallRecordsNamed(std::size_t size, const std::string& name) {
  std::string page = rw::test::SmallRecordsPage(size, false);
  const std::string first = "\"Name\":\"A\"";
  return page.replace(page.find(first), first.size(), "\"Name\":\"" + name + "\"");
}

// The largest real fixture file kept with the tests, its text as a definition 20 times on one page
// as the stand-in sends it (15.9 MiB): some more than the largest real page.
std::string LargestFixturesPage() {
  std::filesystem::path largest;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(RW_SHARED_DATA_DIR) / "fixtures")) {
    if (entry.path().extension() != ".json") continue;
    if (largest.empty() || entry.file_size() > std::filesystem::file_size(largest)) largest = entry.path();
  }
  std::ifstream in(largest, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string records;
  for (std::size_t number = 1; number <= 20; ++number) {
    records += (number > 1 ? ", " : "") + rw::test::PageRecordText(number, "Fixture", text);
  }
  return rw::test::PageOf(records);
}

// "data" holding `size` bytes of the smallest elements there are, "0": each a record (malformed).
std::string TinyElementsPage(std::size_t size) {
  std::string page = "{\"data\":[0";
  while (page.size() + 4 <= size) page += ",0";
  return page + "]}";
}

// "data" holding `size` bytes of copies of the element (a comma between them), after `first`.
std::string RepeatedPage(std::size_t size, const std::string& element, const std::string& first = "",
                         const std::string& start = "{\"data\":[") {
  std::string page = start + first;
  page.reserve(size + element.size() + 4);
  if (first.empty()) page += element;
  while (page.size() + element.size() + 3 <= size) page += "," + element;
  return page + "]}";
}

// Small records, each one's name "ERROR".
std::string EachNamedError(std::size_t size) {
  const std::string page = rw::test::SmallRecordsPage(size, false);
  const std::string from = "\"Name\":\"A\"", to = "\"Name\":\"ERROR\"";
  std::string out;
  out.reserve(page.size() + page.size() / 32);
  std::size_t at = 0;
  for (std::size_t next; (next = page.find(from, at)) != std::string::npos; at = next + from.size()) {
    out.append(page, at, next - at);
    out += to;
  }
  out.append(page, at);
  return out;
}

QByteArray MakeBody(Body kind, std::size_t size) {
  constexpr const char* kDeletion = "{\"ID\":\"1\",\"VersionMod\":\"1\",\"Flags\":\"16\"}";
  switch (kind) {
    case Body::kDeep:
    case Body::kDeepInRecord:
      return DeepBody(size, kind == Body::kDeepInRecord);
    case Body::kPlain:
      return PlainPage(size);
    case Body::kBadName:
      return QByteArray::fromStdString(rw::test::BadNamePage(size));
    case Body::kSmallRecords:
    case Body::kSmallRecordsBadName:
      return QByteArray::fromStdString(rw::test::SmallRecordsPage(size, kind == Body::kSmallRecordsBadName));
    case Body::kLargestFixtures:
      return QByteArray::fromStdString(LargestFixturesPage());
    case Body::kTinyElements:
      return QByteArray::fromStdString(TinyElementsPage(size));
    case Body::kSmallRecordsLoneSurrogate:
      return QByteArray::fromStdString(SmallRecordsNamed(size, "\\ud800"));
    case Body::kSmallRecordsNamedError:
      return QByteArray::fromStdString(SmallRecordsNamed(size, "ERROR"));
    case Body::kEmptyObjects:
      return QByteArray::fromStdString(RepeatedPage(size, "{}"));
    case Body::kDeletions:
      return QByteArray::fromStdString(RepeatedPage(size, kDeletion));
    case Body::kDeletionsBetweenMalformed:
      return QByteArray::fromStdString(RepeatedPage(size, std::string(kDeletion) + ",0"));
    case Body::kEachNamedError:
      return QByteArray::fromStdString(EachNamedError(size));
    case Body::kTinyElementsAfterError:
      return QByteArray::fromStdString(RepeatedPage(size, "0", "{\"ID\":\"1\",\"Name\":\"ERROR\"}"));
    case Body::kIdNameRecords:
      return QByteArray::fromStdString(RepeatedPage(size, "{\"ID\":\"1\",\"Name\":\"\"}"));
    case Body::kIdNameTinyElements:
      return QByteArray::fromStdString(RepeatedPage(size, "0"));
    case Body::kIdNameEmptyArrays:
      return QByteArray::fromStdString(RepeatedPage(size, "[]"));
    case Body::kLongNameEndingInNul:
    case Body::kDeletionLongNameEndingInNul:
      return QByteArray::fromStdString(
          rw::test::LongNameEndingInNulPage(size, kind == Body::kDeletionLongNameEndingInNul));
    case Body::kLongVersionReply:
      return QByteArray::fromStdString(
          RepeatedPage(size, "0", "", "{\"success\":true,\"version\":\"7\",\"x\":["));
  }
  return {};
}

using heap_peak::MeasurePeak;


// Whether `read` refused its reply with XCloudDB.
template <typename Read>
bool Refused(Read read) {
  try {
    read();
    return false;
  } catch (const kel::XCloudDB&) {
    return true;
  }
}

QByteArray BodyOfState(const benchmark::State& state, Body kind) {
  return MakeBody(kind, static_cast<std::size_t>(state.range(0)) * kMiB);
}

void ReadPage(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  const bool refusable = kind == Body::kDeep || kind == Body::kDeepInRecord;
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] { benchmark::DoNotOptimize(kel::CloudReply::ReadPage(body)); }) != refusable)
      state.SkipWithError("the body was not read as expected");
  });
}

void Scan(benchmark::State& state, Body kind) {
  const auto size = static_cast<std::size_t>(state.range(0)) * kMiB;
  const QByteArray body = DeepBody(size, kind == Body::kDeepInRecord);
  MeasurePeak(state, size, [&] {
    benchmark::DoNotOptimize(
        kel::MakeRecordTextsUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))));
  });
}

// The check for the word "ERROR" that the synchronisation makes before it reads a page.
void ErrorCheck(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] { kel::CloudReply::CheckErrorWord(body); })) state.SkipWithError("the page was refused");
  });
}

// The check for "ERROR", then the page read, as the synchronisation reads a fixture page.
void CheckThenRead(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] {
          kel::CloudReply::CheckErrorWord(body);
          benchmark::DoNotOptimize(kel::CloudReply::ReadPage(body));
        }))
      state.SkipWithError("the page was refused");
  });
}

// A manufacturer or fixture-class page read and each of its records taken, as the synchronisation
// reads one (to the first element that is no record).
void ReadIdNames(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] {
          const kel::CloudReply::IdNamePage page(body);
          for (qsizetype i = 0; i < page.size(); ++i) benchmark::DoNotOptimize(page.Read(i));
        }) &&
        kind != Body::kIdNameTinyElements)
      state.SkipWithError("the page was refused");
  });
}

// A manufacturer or fixture-class page's records all read at once (CloudReply::ReadIdNamePage), as
// the tests and the fuzz target read them; refused at the first element that is no record.
void ReadIdNameRecords(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] { benchmark::DoNotOptimize(kel::CloudReply::ReadIdNamePage(body)); }) !=
        (kind != Body::kIdNameRecords))
      state.SkipWithError("the page was not read as expected");
  });
}

void ReadVersion(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    if (Refused([&] { benchmark::DoNotOptimize(kel::CloudReply::ReadVersionReply(body)); }))
      state.SkipWithError("the reply was refused");
  });
}

// The yardstick of bodies that only Qt's reader reads (or that were read by it): its tree.
void QtTree(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    QJsonParseError error{};
    const QJsonDocument tree = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) state.SkipWithError("the body does not parse");
    benchmark::DoNotOptimize(tree);
  });
}

// The yardstick: nlohmann-json's parse of the same body into its own tree, the body made UTF-8
// first where it is not (outside the count).
void PlainRead(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
  const std::optional<kel::ReplyMadeUtf8> made = kel::MakeRecordTextsUtf8(bytes);
  const std::string text = made ? made->text : std::string(bytes);
  MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    const nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) state.SkipWithError("the body does not parse");
    benchmark::DoNotOptimize(tree);
  });
}

// Yardstick first, then what is measured against it, at each size.
void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(ReadPage, PlainPage, Body::kPlain)->Apply(Sizes);
BENCHMARK_CAPTURE(ReadPage, DeepRefused, Body::kDeep)->Apply(Sizes);
BENCHMARK_CAPTURE(ReadPage, DeepInRecordRefused, Body::kDeepInRecord)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, DeepInRecord, Body::kDeepInRecord)->Apply(Sizes);

void ShapeSizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void FourAndSixteen(benchmark::internal::Benchmark* bench) {
  bench->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void AtTheBound(benchmark::internal::Benchmark* bench) {
  bench->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
}
// A page whose size is its own (the argument only names it).
void OwnSize(benchmark::internal::Benchmark* bench) {
  bench->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(PlainRead, SmallRecords, Body::kSmallRecords)->Apply(ShapeSizes);
BENCHMARK_CAPTURE(ReadPage, SmallRecords, Body::kSmallRecords)->Apply(ShapeSizes);
BENCHMARK_CAPTURE(PlainRead, SmallRecordsBadName, Body::kSmallRecordsBadName)->Apply(ShapeSizes);
BENCHMARK_CAPTURE(ReadPage, SmallRecordsBadName, Body::kSmallRecordsBadName)->Apply(ShapeSizes);
BENCHMARK_CAPTURE(PlainRead, NameOfBadBytes, Body::kBadName)->Apply(ShapeSizes);
BENCHMARK_CAPTURE(ReadPage, NameOfBadBytes, Body::kBadName)->Apply(ShapeSizes);
// At the reply bound (128 MiB), the most a page may hold.
BENCHMARK_CAPTURE(ReadPage, SmallRecords, Body::kSmallRecords)->Apply(AtTheBound);
BENCHMARK_CAPTURE(ReadPage, SmallRecordsBadName, Body::kSmallRecordsBadName)->Apply(AtTheBound);
BENCHMARK_CAPTURE(ReadPage, NameOfBadBytes, Body::kBadName)->Apply(AtTheBound);
BENCHMARK_CAPTURE(PlainRead, LargestFixtures, Body::kLargestFixtures)->Apply(OwnSize);
BENCHMARK_CAPTURE(ReadPage, LargestFixtures, Body::kLargestFixtures)->Apply(OwnSize);
BENCHMARK_CAPTURE(PlainRead, TinyElements, Body::kTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, TinyElements, Body::kTinyElements)->Apply(FourAndSixteen);
// Pages that cost a tree all the same: one that the JSON kit refuses (a lone surrogate in a name),
// read by Qt's reader; and one whose records hold the word "ERROR", which the check before the
// reading reads with Qt's reader to find where it stands.
BENCHMARK_CAPTURE(QtTree, SmallRecordsLoneSurrogate, Body::kSmallRecordsLoneSurrogate)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, SmallRecordsLoneSurrogate, Body::kSmallRecordsLoneSurrogate)
    ->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, SmallRecordsNamedError, Body::kSmallRecordsNamedError)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ErrorCheck, SmallRecordsNamedError, Body::kSmallRecordsNamedError)->Apply(FourAndSixteen);
// The other shapes, each beside its yardstick.
BENCHMARK_CAPTURE(PlainRead, EmptyObjects, Body::kEmptyObjects)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, EmptyObjects, Body::kEmptyObjects)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(PlainRead, Deletions, Body::kDeletions)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, Deletions, Body::kDeletions)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(PlainRead, DeletionsBetweenMalformed, Body::kDeletionsBetweenMalformed)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, DeletionsBetweenMalformed, Body::kDeletionsBetweenMalformed)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(PlainRead, EachNamedError, Body::kEachNamedError)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(CheckThenRead, EachNamedError, Body::kEachNamedError)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, TinyElementsAfterError, Body::kTinyElementsAfterError)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ErrorCheck, TinyElementsAfterError, Body::kTinyElementsAfterError)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, IdNameRecords, Body::kIdNameRecords)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadIdNames, IdNameRecords, Body::kIdNameRecords)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, IdNameTinyElements, Body::kIdNameTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadIdNames, IdNameTinyElements, Body::kIdNameTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadIdNameRecords, IdNameRecords, Body::kIdNameRecords)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadIdNameRecords, IdNameTinyElements, Body::kIdNameTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, IdNameEmptyArrays, Body::kIdNameEmptyArrays)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadIdNameRecords, IdNameEmptyArrays, Body::kIdNameEmptyArrays)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(PlainRead, LongNameEndingInNul, Body::kLongNameEndingInNul)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, LongNameEndingInNul, Body::kLongNameEndingInNul)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(PlainRead, DeletionLongNameEndingInNul, Body::kDeletionLongNameEndingInNul)
    ->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadPage, DeletionLongNameEndingInNul, Body::kDeletionLongNameEndingInNul)
    ->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, LongVersionReply, Body::kLongVersionReply)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadVersion, LongVersionReply, Body::kLongVersionReply)->Apply(FourAndSixteen);

}  // namespace
