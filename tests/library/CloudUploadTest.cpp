// The upload side of the cloud client against the stand-in server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <iostream>
#include <new>
#include <regex>
#include <sstream>

#include "CloudTestSupport.h"
#include "CloudUploadSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"
#include "fixture/json/FixtureClassJson.h"
#include "formats/FixtureReader.h"
#include "support/TestSupport.h"

namespace {

using namespace rwtest;
using Lines = std::vector<std::string>;

const std::vector<Line> kOneClass = {{"Adding next fixture...", false, false},
                                     {"QueryAddManufacturer Response Received", false, false},
                                     {"QueryAddFixtureClass Response Received", false, false},
                                     {"AddFixture Response Received", false, false},
                                     {"Fixture Upload: Done", false, true}};

TEST(CloudUpload, TwoClassesReportEveryStepAndAuthenticateOnlyTheWrites) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  auto first = MakeClass("RGB+W Par", "Acme+Sons & Co", {1, 2});
  auto second = MakeClass("Wash", "Beam", {3});
  ASSERT_TRUE(up.Upload({first, second}));
  EXPECT_FALSE(up.Upload({first})) << "a second upload while one runs is refused";
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));

  std::vector<Line> expected = kOneClass;
  expected.insert(expected.end(), kOneClass.begin(), kOneClass.end());
  expected.push_back({"Adding next fixture...", false, false});
  expected.push_back({"End of Transfer", false, false});
  EXPECT_EQ(up.log.lines, expected);
  EXPECT_EQ(server.State()["fixtures"].toInt(), 2);

  bool sawAddBody = false;
  for (const QJsonValue& value : server.Requests()) {
    const QJsonObject request = value.toObject();
    const QString path = request["path"].toString();
    EXPECT_FALSE(request["query"].toString().contains("cloudpass"));
    if (request["authorization"].toBool()) {
      EXPECT_TRUE(path.endsWith("/add") || path.endsWith("/update") || path.endsWith("/remove")) << path.toStdString();
    }
    if (path == "/index.php/fixture/add" && request["authorization"].toBool()) {
      const QString body = request["body"].toString();
      if (body.contains("RGB")) {
        sawAddBody = true;
        EXPECT_TRUE(body.contains("name=RGB%2BW%20Par&manufacturer=1&type=1&format=1&nummodes=2&signed=false&definition="))
            << body.toStdString();
        EXPECT_TRUE(body.endsWith("&flags=0"));
      }
    }
    if (path == "/index.php/manufacturer/add" && request["query"].toString().contains("Acme")) {
      EXPECT_EQ(request["query"].toString(), "manu=Acme%2BSons%20%26%20Co&desc=");
    }
  }
  EXPECT_TRUE(sawAddBody);
  const Lines lines = server.RequestLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("fixture/add") != std::string::npos; }) >= 2, true);
}

TEST(CloudUpload, ANetworkErrorOnTheSecondOfThreeEndsTheTransferOnce) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"faults", QJsonObject{{"manufacturer/add?manu=Dropco", "drop"}}}});
  Uploader up(server);
  ASSERT_TRUE(up.Upload({MakeClass("One", "Acme", {1}), MakeClass("Two", "Dropco", {1}), MakeClass("Three", "Acme", {1})}));
  ASSERT_TRUE(WaitFor([&] { return up.finished >= 1; }));
  Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(up.finished, 1);
  std::vector<Line> expected = kOneClass;
  expected.push_back({"Adding next fixture...", false, false});
  expected.push_back({"QueryAddManufacturer Response Received", false, false});
  expected.push_back({"The cloud request failed: Connection closed", true, false});
  expected.push_back({"End of Transfer", false, false});
  expected.push_back({"Operation Failed", true, true});
  expected.push_back({"Cloud Error", true, false});
  EXPECT_EQ(up.log.lines, expected);
  EXPECT_EQ(server.State()["fixtures"].toInt(), 1) << "the third class is not sent";
  EXPECT_FALSE(up.client->IsBusy());
}

TEST(CloudUpload, WrongCredentialsFailTheTransfer) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server, "clouduser", "wrong");
  ASSERT_TRUE(up.Upload({MakeClass("One", "Acme", {1})}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
  ASSERT_GE(up.log.lines.size(), 2u);
  EXPECT_EQ(up.log.lines.back(), (Line{"Cloud Error", true, false}));
  EXPECT_EQ(server.State()["fixtures"].toInt(), 0);
}

TEST(CloudUpload, AnUpdateHasNoFlagsAndARemoveMarksTheFixtureDeleted) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  auto fixture = MakeClass("Spot", "Acme", {1, 2});
  ASSERT_TRUE(up.Upload({fixture}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
  server.Ok({{"clear", true}});
  up.log.lines.clear();

  fixture->GetOriginalData()->cloudUpdate = true;
  ASSERT_TRUE(up.Upload({fixture}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 2; }));
  EXPECT_EQ(up.log.lines, (std::vector<Line>{{"Adding next fixture...", false, false},
                                             {"QueryAddManufacturer Response Received", false, false},
                                             {"QueryAddFixtureClass Response Received", false, false},
                                             {"UpdateFixture Response Received", false, false},
                                             {"UpdateFixture Response value: 1", false, false},
                                             {"Fixture Update: Done", false, true},
                                             {"Adding next fixture...", false, false},
                                             {"End of Transfer", false, false}}));
  bool sawUpdate = false;
  for (const QJsonValue& value : server.Requests()) {
    const QJsonObject request = value.toObject();
    if (request["path"].toString() != "/index.php/fixture/update" || !request["authorization"].toBool()) continue;
    sawUpdate = true;
    EXPECT_FALSE(request["body"].toString().contains("flags=")) << request["body"].toString().toStdString();
  }
  EXPECT_TRUE(sawUpdate);

  // A refused update (the server does not know the GUID) is a failure line.
  up.log.lines.clear();
  auto unknown = MakeClass("Unknown", "Acme", {1});
  unknown->GetOriginalData()->cloudUpdate = true;
  ASSERT_TRUE(up.Upload({unknown}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 3; }));
  EXPECT_EQ(up.log.lines.at(4), (Line{"UpdateFixture Response value: 0", true, false}));

  up.log.lines.clear();
  ASSERT_TRUE(up.client->RequestRemoveFixture(fixture->guid.Guid()));
  ASSERT_TRUE(WaitFor([&] { return up.log.lines.size() >= 3; }));
  EXPECT_EQ(up.log.lines, (std::vector<Line>{{"RemoveFixture Response Received", false, false},
                                             {"RemoveFixture Response value: 1", false, false},
                                             {"Fixture Remove: Done", false, true}}));
  const Lines lines = server.RequestLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET fixture/remove?guid=" +
                           kel::EncodeForm({{"", QString::fromLatin1(fixture->guid.AsString())}}).mid(1).toStdString()),
            lines.end());
}

TEST(CloudUpload, ARemoveIsRefusedWhileAnUploadRunsAndAnEmptyUploadDoesNothing) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  EXPECT_FALSE(up.Upload({}));
  auto fixture = MakeClass("Spot", "Acme", {1});
  ASSERT_TRUE(up.Upload({fixture}));
  EXPECT_FALSE(up.client->RequestRemoveFixture(fixture->guid.Guid()));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
  EXPECT_EQ(up.log.lines.back(), (Line{"End of Transfer", false, false}));
}

// The remove requests the server received with credentials (the network layer may send a first
// one without, to be challenged), by GUID.
int RemovesOf(CloudServer& server, const kel::FixtureClass& fixture) {
  const QString query = QString::fromLatin1(kel::EncodeForm({{"guid", QString::fromLatin1(fixture.guid.AsString())}}));
  int count = 0;
  for (const QJsonValue& value : server.Requests()) {
    const QJsonObject request = value.toObject();
    if (request["path"].toString() == "/index.php/fixture/remove" && request["authorization"].toBool() &&
        request["query"].toString() == query)
      ++count;
  }
  return count;
}

// A remove whose answer is still awaited holds the client: an upload or a second remove started
// meanwhile is refused, and the remove's own end, answered late or given up when the server stays
// silent, is reported and frees the client.
TEST(CloudRemove, HoldsTheClientUntilItsAnswerOrItsFailureIsReported) {
  const struct {
    const char* fault;
    std::vector<Line> lines;
    bool failed;
  } cases[] = {
      {"stall",
       {{"RemoveFixture Response Received", false, false},
        {"RemoveFixture Response value: 1", false, false},
        {"Fixture Remove: Done", false, true}},
       false},
      {"silent",
       {{"Nothing sent to or received from the cloud server for 2 s", true, false},
        {"RemoveFixture Response Received", false, false},
        {"End of Transfer", false, false},
        {"Operation Failed", true, true},
        {"Cloud Error", true, false}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    Uploader up(server);
    // The stall is shorter than the bound; silence outlasts it.
    up.client->SetRequestTimeout(std::chrono::milliseconds(2000));
    auto held = MakeClass("Held", "Acme", {1});
    auto other = MakeClass("Other", "Acme", {1});
    ASSERT_TRUE(up.Upload({held}));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
    server.Ok({{"stall", 1}});
    server.Ok({{"faults", QJsonObject{{"fixture/remove", c.fault}}}});
    up.log.lines.clear();

    ASSERT_TRUE(up.client->RequestRemoveFixture(held->guid.Guid()));
    EXPECT_TRUE(up.client->IsBusy());
    EXPECT_FALSE(up.Upload({other})) << "an upload waits for the remove's answer";
    EXPECT_FALSE(up.client->RequestRemoveFixture(other->guid.Guid())) << "so does a second remove";
    ASSERT_TRUE(WaitFor([&] { return up.finished == 2; }, std::chrono::seconds(10)));
    server.Ok({{"faults", QJsonObject{}}});
    EXPECT_EQ(up.log.lines, c.lines);
    EXPECT_FALSE(up.client->IsBusy());
    EXPECT_EQ(up.client->LastTransferFailed(), c.failed);
    EXPECT_EQ(RemovesOf(server, *other), 0);

    // Free again: the next remove goes, once.
    ASSERT_TRUE(up.client->RequestRemoveFixture(other->guid.Guid()));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 3; }));
    EXPECT_EQ(RemovesOf(server, *held), 1);
    EXPECT_EQ(RemovesOf(server, *other), 1);
  }
}

// An answer to a fixture add or update that cannot be read (a proxy's page, a cut body) may mean
// the server stored nothing: it is the failure of that fixture's upload, and the transfer ends
// as failed with the fixture not accepted.
TEST(CloudUpload, AnUnreadableFixtureAnswerFailsTheTransfer) {
  const struct {
    const char* path;
    const char* fault;
  } cases[] = {{"fixture/add", "html"}, {"fixture/add", "not-json"}, {"fixture/add", "cut"}, {"fixture/update", "html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.fault);
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    Uploader up(server);
    const bool update = std::string(c.path) == "fixture/update";
    auto first = MakeClass("First", "Acme", {1});
    if (update) {
      ASSERT_TRUE(up.Upload({first}));
      ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
      first->GetOriginalData()->cloudUpdate = true;
      up.log.lines.clear();
      up.finished = 0;
    }
    server.Ok({{"faults", QJsonObject{{c.path, c.fault}}}});
    auto second = MakeClass("Second", "Acme", {1});
    ASSERT_TRUE(up.Upload({first, second}));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
    std::vector<Line> expected(kOneClass.begin(), kOneClass.begin() + 3);
    expected.push_back({update ? "UpdateFixture Response Received" : "AddFixture Response Received", false, false});
    expected.push_back({update ? "UpdateFixture Response, unable to parse reply message"
                               : "AddFixture Response, unable to parse reply message",
                        true, false});
    expected.push_back({"End of Transfer", false, false});
    expected.push_back({"Operation Failed", true, true});
    expected.push_back({"Cloud Error", true, false});
    EXPECT_EQ(up.log.lines, expected);
    EXPECT_TRUE(up.client->LastTransferFailed());
    EXPECT_FALSE(up.client->WasAccepted(first.get()));
    EXPECT_FALSE(up.client->IsBusy());
  }
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

QByteArray DataFile(const char* name) {
  QFile file(QStringLiteral(RW_TEST_DATA_DIR "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// The lines that carry the flag, in order.
std::vector<std::string> TextsWith(const std::vector<Line>& lines, bool error) {
  std::vector<std::string> texts;
  for (const Line& line : lines) {
    if (line.error == error) texts.push_back(line.text);
  }
  return texts;
}

// A folder of JSON and VXF files, each kind through its reader: what reads is sent, what does not
// is reported with the file and the reason, and the batch goes on.
TEST(CloudBatchAdd, SendsWhatReadsAndReportsWhatDoesNot) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  QTemporaryDir dir;
  const QDir folder(dir.path());
  auto jsonClass = MakeClass("Json Wash", "Acme", {1, 2});
  std::string error;
  ASSERT_TRUE(kel::SaveFixtureClassJsonFile(*jsonClass, KEP::ToKepString(folder.filePath("wash.json")), error)) << error;
  WriteFile(folder.filePath("broken.json"), "{\"name\": ");
  WriteFile(folder.filePath("par.vxf"), DataFile("vxf/fixtures/par-rgb.vxf"));
  QByteArray laser = DataFile("vxf/fixtures/par-rgb.vxf");
  laser.replace("<Class>Conventional</Class>", "<Class>Laser</Class>");
  WriteFile(folder.filePath("laser.vxf"), laser);
  WriteFile(folder.filePath("notes.vxf"), "these are notes, not XML");

  // The JSON files: one sent, one reported.
  ASSERT_TRUE(up.client->StartBatchAdd(dir.path(), QStringLiteral("*.json"), std::make_unique<kel::JsonFixtureReader>()));
  EXPECT_TRUE(up.client->IsBusy());
  EXPECT_FALSE(up.Upload({MakeClass("Other", "Acme", {1})})) << "an upload waits for the batch";
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
  EXPECT_FALSE(up.client->LastTransferFailed());
  EXPECT_EQ(server.State()["fixtures"].toInt(), 1);
  EXPECT_EQ(up.log.lines.front(), (Line{"Starting batch add fixtures", false, false}));
  EXPECT_EQ(up.log.lines.back(), (Line{"End of Transfer", false, false}));
  std::vector<std::string> errors = TextsWith(up.log.lines, true);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(QFileInfo(folder.filePath("broken.json")).absoluteFilePath().toStdString() + ": ", 0), 0u)
      << errors[0];
  // Each file is named before its fixtures go.
  const std::vector<std::string> plain = TextsWith(up.log.lines, false);
  const auto named = std::find(plain.begin(), plain.end(), folder.filePath("wash.json").toStdString());
  ASSERT_NE(named, plain.end());
  EXPECT_EQ(*(named + 1), "QueryAddManufacturer Response Received");

  // The VXF files: the converted fixture is sent, the unsupported one and the file that is not XML
  // are reported; the reader's log has one result per fixture.
  up.log.lines.clear();
  std::ostringstream vxfLog;
  ASSERT_TRUE(up.client->StartBatchAdd(dir.path(), QStringLiteral("*.vxf"), std::make_unique<kel::VXFFixtureReader>(vxfLog)));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 2; }));
  EXPECT_FALSE(up.client->LastTransferFailed());
  EXPECT_EQ(server.State()["fixtures"].toInt(), 2);
  errors = TextsWith(up.log.lines, true);
  ASSERT_EQ(errors.size(), 2u);
  std::sort(errors.begin(), errors.end());
  EXPECT_NE(errors[0].find("laser.vxf: 1 of 1 fixtures of the file gave no class"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("notes.vxf: "), std::string::npos) << errors[1];
  EXPECT_NE(vxfLog.str().find("laser.vxf, Unsupported Fixture\r\n"), std::string::npos) << vxfLog.str();
  EXPECT_NE(vxfLog.str().find("par.vxf, OK\r\n"), std::string::npos) << vxfLog.str();
  EXPECT_EQ(std::count(up.log.lines.begin(), up.log.lines.end(), Line{"Fixture Upload: Done", false, true}), 1);
}

TEST(CloudBatchAdd, IsRefusedWhileAnUploadRunsAndAnEmptyFolderEndsAtOnce) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  QTemporaryDir dir;
  ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
  EXPECT_FALSE(up.client->StartBatchAdd(dir.path(), QStringLiteral("*.json"), std::make_unique<kel::JsonFixtureReader>()));
  EXPECT_EQ(up.log.lines.back(), (Line{"Starting batch add fixtures", false, false}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));

  up.log.lines.clear();
  ASSERT_TRUE(up.client->StartBatchAdd(dir.path(), QStringLiteral("*.json"), std::make_unique<kel::JsonFixtureReader>()));
  EXPECT_EQ(up.finished, 2);
  EXPECT_EQ(up.log.lines, (std::vector<Line>{{"Starting batch add fixtures", false, false},
                                             {"Adding next fixture...", false, false},
                                             {"End of Transfer", false, false}}));

  // A folder that is not there is said so; the batch ends as an empty one.
  up.log.lines.clear();
  ASSERT_TRUE(up.client->StartBatchAdd(dir.filePath("gone"), QStringLiteral("*.json"),
                                       std::make_unique<kel::JsonFixtureReader>()));
  EXPECT_EQ(up.finished, 3);
  ASSERT_EQ(up.log.lines.size(), 4u);
  EXPECT_EQ(up.log.lines[1], (Line{dir.filePath("gone").toStdString() + ": the folder does not exist", true, false}));
  // Without a reader nothing starts; that is a caller's fault.
  rw::test::AssertionCounter counter;
  EXPECT_FALSE(up.client->StartBatchAdd(dir.path(), QStringLiteral("*.json"), nullptr));
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(up.finished, 3);
}

// A server that goes silent: the request ends within the bound as a network error and the
// transfer ends as a failure, saying why.
TEST(CloudUpload, ASilentServerEndsTheTransferWithinTheBound) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"faults", QJsonObject{{"fixtureclass/add", "silent"}}}});
  Uploader up(server);
  up.client->SetRequestTimeout(std::chrono::milliseconds(500));
  ASSERT_TRUE(up.Upload({MakeClass("One", "Acme", {1})}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(10)));
  server.Ok({{"faults", QJsonObject{}}});
  EXPECT_TRUE(up.client->LastTransferFailed());
  std::vector<Line> expected(kOneClass.begin(), kOneClass.begin() + 2);
  expected.push_back({"Nothing sent to or received from the cloud server for 500 ms", true, false});
  expected.push_back({"QueryAddFixtureClass Response Received", false, false});
  expected.push_back({"End of Transfer", false, false});
  expected.push_back({"Operation Failed", true, true});
  expected.push_back({"Cloud Error", true, false});
  EXPECT_EQ(up.log.lines, expected);
}

// The server refuses an add of a fixture it holds; once the local copy knows that fixture the
// refusal says why. Only the accepted class counts as accepted.
TEST(CloudUpload, ARefusedAddOfAFixtureTheCloudHoldsSaysItExists) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server);
  auto held = MakeClass("Held", "Acme", {1});
  ASSERT_TRUE(up.Upload({held}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }));
  int inSync = 0;
  QObject::connect(up.client.get(), &kel::CloudDB::InSync, [&] { ++inSync; });
  up.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return inSync >= 1; }));
  up.log.lines.clear();

  auto fresh = MakeClass("Fresh", "Acme", {1});
  ASSERT_TRUE(up.Upload({held, fresh}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 2; }));
  EXPECT_FALSE(up.client->LastTransferFailed());
  EXPECT_NE(std::find(up.log.lines.begin(), up.log.lines.end(), Line{"Adding fixture Held to cloud failed", true, false}),
            up.log.lines.end());
  EXPECT_NE(std::find(up.log.lines.begin(), up.log.lines.end(),
                      Line{"Fixture Held already exists in the cloud; send it as an update", true, false}),
            up.log.lines.end());
  EXPECT_FALSE(up.client->WasAccepted(held.get()));
  EXPECT_TRUE(up.client->WasAccepted(fresh.get()));
}

// The lines with each run of digits as "#".
std::vector<Line> WithoutNumbers(std::vector<Line> lines) {
  static const std::regex kDigits("[0-9]+");
  for (Line& line : lines) line.text = std::regex_replace(line.text, kDigits, "#");
  return lines;
}

// Uploads one class after a first upload (which starts the network layer's threads and buffers)
// with the address space allowed to grow by `allowed` bytes, the answer of `path` carrying
// `members` besides its own: 0 when the lines reported are `expected` (numbers aside), 3 when
// they are others (written to standard error), 4 when the memory ran out past the client.
int UploadWithin(const char* path, const QJsonObject& members, const std::vector<Line>& expected,
                 std::size_t allowed) {
  try {
    CloudServer server;
    if (!server.Ok()) return 5;
    Uploader up(server);
    if (!up.Upload({MakeClass("First", "Acme", {1})}) || !WaitFor([&] { return up.finished == 1; })) return 5;
    server.Ok({{"reply_members", QJsonObject{{path, members}}}});
    up.log.lines.clear();
    if (!BoundAddressSpace(allowed)) return 5;
    if (!up.Upload({MakeClass("Second", "Acme", {1})}) || !WaitFor([&] { return up.finished == 2; })) return 5;
    if (WithoutNumbers(up.log.lines) == WithoutNumbers(expected)) return 0;
    for (const Line& line : up.log.lines) std::cerr << line << '\n';
    return 3;
  } catch (const std::bad_alloc&) {
    return 4;
  }
}

// A broken server's answer of 16 MiB of "0" elements, to a manufacturer add (an answer the client
// takes) or to a fixture add whose "success" is no boolean (one it refuses), is read within five
// times its size while the transfer goes on or ends as a failure as for any such answer.
TEST(CloudUploadDeathTest, ASwollenAnswerIsReadWithinFiveTimesItsSize) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  constexpr std::size_t kBody = 16u << 20;
  const QJsonObject bulk{{"Bulk", QJsonArray{"0", static_cast<qint64>(kBody)}}};
  std::vector<Line> taken = kOneClass;
  taken.push_back({"Adding next fixture...", false, false});
  taken.push_back({"End of Transfer", false, false});
  std::vector<Line> refused(kOneClass.begin(), kOneClass.begin() + 4);
  refused.push_back({"The cloud server's reply is not the answer expected", true, false});
  refused.push_back({"End of Transfer", false, false});
  refused.push_back({"Operation Failed", true, true});
  refused.push_back({"Cloud Error", true, false});
  EXPECT_EXIT(std::_Exit(UploadWithin("manufacturer/add", {{"data", bulk}}, taken, 5 * kBody + (8u << 20))),
              ::testing::ExitedWithCode(0), "")
      << "a manufacturer add";
  EXPECT_EXIT(std::_Exit(UploadWithin("fixture/add", {{"success", "yes"}, {"data", bulk}}, refused,
                                      5 * kBody + (8u << 20))),
              ::testing::ExitedWithCode(0), "")
      << "a fixture add";
}

// An answer whose body the memory available cannot hold is refused as any unusable answer, with a
// line that says why: the transfer ends as a failure and the program goes on.
TEST(CloudUploadDeathTest, AnAnswerTheMemoryCannotHoldEndsTheTransferAsFailed) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  constexpr std::size_t kBody = 16u << 20;
  const QJsonObject bulk{{"Bulk", QJsonArray{"0", static_cast<qint64>(kBody)}}};
  std::vector<Line> refused(kOneClass.begin(), kOneClass.begin() + 2);
  refused.push_back({"The cloud server's reply of 1 bytes could not be read in the memory available", true, false});
  refused.push_back({"End of Transfer", false, false});
  refused.push_back({"Operation Failed", true, true});
  refused.push_back({"Cloud Error", true, false});
  // The network layer holds the body; reading it out needs as much again.
  EXPECT_EXIT(std::_Exit(UploadWithin("manufacturer/add", {{"data", bulk}}, refused, kBody + kBody / 2)),
              ::testing::ExitedWithCode(0), "");
}

TEST(CloudForm, EncodesEveryValueFully) {
  EXPECT_EQ(kel::EncodeForm({{"name", "RGB+W 1/2"}, {"x", "a&b=c"}, {"empty", ""}}).toStdString(),
            "name=RGB%2BW%201%2F2&x=a%26b%3Dc&empty=");
  QUrl url("https://user:secret@example.com/index.php/fixture/add");
  EXPECT_EQ(kel::LoggableUrl(url), "https://example.com/index.php/fixture/add");
}

TEST(CloudForm, AVersionMarkIsDigitsWithinTheSignedThirtyTwoBitRange) {
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"0", 0}, {"17", 17}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"99999999999", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {" 5", std::nullopt},
      {"5x", std::nullopt}, {"1e3", std::nullopt}, {"00000000000000000001", std::nullopt}};
  for (const auto& [text, mark] : cases) EXPECT_EQ(kel::ParseVersionMark(text), mark) << text;
}

}  // namespace
