// Reading the answers of the upload requests (the ID of a manufacturer or class added, the answer
// of a fixture add, update or remove) and the message of a failure line: time, and the peak of the
// heap above what it held before, also as a multiple of the body's size. Each beside its
// yardstick, Qt's tree of the same body (QJsonDocument::fromJson and its object), by which these
// answers were read before. The shapes a broken or hostile server may send, at 4 and 16 MiB: the
// smallest elements under a key beside a "success" that is no boolean; empty objects under a key;
// one long message; many members; and an answer of the usual few bytes, for the time.
// Run each in a fresh process (--benchmark_filter naming one), since the allocator keeps what an
// earlier run freed.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <string>
#include <vector>

#include "HeapPeak.h"
#include "library/CloudFailureText.h"
#include "library/CloudUploadAnswer.h"

namespace {

enum class Body { kTinyElements, kEmptyObjects, kLongMessage, kManyMembers, kUsual };

// `start`, then copies of the element (a comma between them) to some `size` bytes, then `end`.
std::string Filled(std::size_t size, const std::string& start, const std::string& element, const std::string& end) {
  std::string body = start + element;
  body.reserve(size + element.size() + end.size());
  while (body.size() + element.size() + 1 + end.size() <= size) body.append(",").append(element);
  return body + end;
}

QByteArray BodyOfState(const benchmark::State& state, Body kind) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  switch (kind) {
    case Body::kTinyElements:
      return QByteArray::fromStdString(Filled(size, "{\"success\":\"yes\",\"ID\":\"1\",\"data\":[", "0", "]}"));
    case Body::kEmptyObjects:
      return QByteArray::fromStdString(Filled(size, "{\"x\":[", "{}", "],\"success\":true,\"ID\":\"1\"}"));
    case Body::kLongMessage:
      return QByteArray::fromStdString("{\"success\":false,\"message\":\"" + std::string(size, 'x') + "\"}");
    case Body::kManyMembers: {
      std::string body = "{\"success\":false";
      for (std::size_t key = 0; body.size() < size; ++key) body += ",\"" + std::to_string(key) + "\":0";
      return QByteArray::fromStdString(body + ",\"message\":\"refused\"}");
    }
    case Body::kUsual:
      return QByteArray("{\"success\": false, \"ID\": \"12\", \"message\": \"GUID exists\"}");
  }
  return {};
}

// As the client reads an answer: "success", "ID" and "message", the message made a line.
void ReadAnswer(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  heap_peak::MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    const kel::UploadAnswer answer = kel::ReadUploadAnswer(body);
    if (!answer.isObject) state.SkipWithError("the answer does not parse");
    if (answer.id) benchmark::DoNotOptimize(kel::AnswerNumber(*answer.id));
    if (answer.message) benchmark::DoNotOptimize(kel::ObjectMessage(*answer.message, {}));
  });
}

// The message of a failure line, as a refusal quotes the body.
void FailureLine(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  heap_peak::MeasurePeak(state, static_cast<std::size_t>(body.size()),
                         [&] { benchmark::DoNotOptimize(kel::ReplyMessage(body, {})); });
}

// The yardstick: Qt's tree of the body and the members taken from it.
void QtTree(benchmark::State& state, Body kind) {
  const QByteArray body = BodyOfState(state, kind);
  heap_peak::MeasurePeak(state, static_cast<std::size_t>(body.size()), [&] {
    QJsonParseError error{};
    const QJsonDocument tree = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) state.SkipWithError("the body does not parse");
    const QJsonObject object = tree.object();
    benchmark::DoNotOptimize(object.value("success").toBool());
    benchmark::DoNotOptimize(object.value("ID").toString());
    benchmark::DoNotOptimize(object.value("message").toString());
  });
}

void FourAndSixteen(benchmark::internal::Benchmark* bench) {
  bench->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
}
// An answer of its own size (the argument only names it).
void OwnSize(benchmark::internal::Benchmark* bench) { bench->Arg(0)->Unit(benchmark::kMicrosecond); }

// Yardstick first, then what is measured against it.
BENCHMARK_CAPTURE(QtTree, TinyElements, Body::kTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadAnswer, TinyElements, Body::kTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(FailureLine, TinyElements, Body::kTinyElements)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, EmptyObjects, Body::kEmptyObjects)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadAnswer, EmptyObjects, Body::kEmptyObjects)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(FailureLine, EmptyObjects, Body::kEmptyObjects)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, LongMessage, Body::kLongMessage)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadAnswer, LongMessage, Body::kLongMessage)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(FailureLine, LongMessage, Body::kLongMessage)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, ManyMembers, Body::kManyMembers)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(ReadAnswer, ManyMembers, Body::kManyMembers)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(FailureLine, ManyMembers, Body::kManyMembers)->Apply(FourAndSixteen);
BENCHMARK_CAPTURE(QtTree, Usual, Body::kUsual)->Apply(OwnSize);
BENCHMARK_CAPTURE(ReadAnswer, Usual, Body::kUsual)->Apply(OwnSize);
BENCHMARK_CAPTURE(FailureLine, Usual, Body::kUsual)->Apply(OwnSize);

}  // namespace
