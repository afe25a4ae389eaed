// The encrypted session file: entries, sections, the file's form, its key and its protection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "account/AccountTestSupport.h"
#include "account/SessionKey.h"
#include "account/SessionStore.h"
#include "webapi/AccountFiles.h"

namespace velmora::pass_gate {
namespace {

namespace store = SessionStore;

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetAccountData(); }
  void TearDown() override { test::ResetAccountData(); }

  // Masks off the file-type bits to keep the permissions; a failed stat reports the path and
  // returns 0 from the zeroed struct.
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
};

// Entries read back re-serialised with a four-space indent, not as written; SaveToken writes
// version 1, so version 2 reads empty, and the section's other entries stay null.
TEST_F(SessionStoreTest, FirstWriteCreatesOneSectionAndEntriesReadBackInTheJsonTextForm) {
  EXPECT_EQ(store::LoadToken("A"), "");
  EXPECT_TRUE(store::SaveToken("A", "{\"a\":1}"));
  EXPECT_EQ(store::LoadToken("A"), "{\n    \"a\": 1\n}");
  EXPECT_EQ(store::ReadEntry("A", store::kToken, 2), "");

  const nlohmann::json session = store::LoadSession();
  ASSERT_TRUE(session.is_object());
  ASSERT_EQ(session.size(), 1u);
  const nlohmann::json& section = session["A"];
  EXPECT_TRUE(section[store::kTokenKeys].is_null());
  EXPECT_TRUE(section[store::kUserDetails].is_null());
  // Each version entry is stamped with an integer TIMESTAMP.
  EXPECT_TRUE(section[store::kToken]["1"]["TIMESTAMP"].is_number_integer());
}

// Writing version 2 empties version 1; text that is not JSON reads back as ""; a second client's
// section leaves the first one's untouched.
TEST_F(SessionStoreTest, VersionsTextThatIsNotJsonAndOtherClientsSections) {
  ASSERT_TRUE(store::WriteEntry("A", "{\"v\":1}", store::kToken, 1));
  ASSERT_TRUE(store::WriteEntry("A", "{\"v\":2}", store::kToken, 2));
  EXPECT_EQ(store::ReadEntry("A", store::kToken, 1), "");
  EXPECT_EQ(store::ReadEntry("A", store::kToken, 2), "{\n    \"v\": 2\n}");

  ASSERT_TRUE(store::SaveTokenKeys("A", "not json"));
  EXPECT_EQ(store::LoadTokenKeys("A"), "");

  ASSERT_TRUE(store::SaveToken("B", "{\"b\":true}"));
  EXPECT_EQ(store::ReadEntry("A", store::kToken, 2), "{\n    \"v\": 2\n}");
  EXPECT_EQ(store::LoadToken("B"), "{\n    \"b\": true\n}");
}

TEST_F(SessionStoreTest, UserDetailsRoundTripAndAnEmptyProfileReadsAsNone) {
  UserDetails details;
  details.sub = "user-1";
  details.email = "a@example.com";
  details.givenName = "Zoë";
  details.picture = "https://example.com/p.png";
  // 1700000000123 ms reads back as 1700000000 s, because the milliseconds are dropped.
  details.pictureUpdatedAt = UserDetails::TimePoint(std::chrono::milliseconds(1700000000123));
  details.cachedPicturePath = "/tmp/avatar.png";
  details.updatedAt = UserDetails::TimePoint(std::chrono::seconds(5));
  ASSERT_TRUE(store::SaveUserDetails("A", details));
  const std::unique_ptr<UserDetails> read = store::LoadUserDetails("A");
  ASSERT_TRUE(read);
  UserDetails expected = details;
  expected.pictureUpdatedAt = UserDetails::TimePoint(std::chrono::seconds(1700000000));
  EXPECT_EQ(*read, expected);

  // A profile without a sub reads back as no profile at all.
  ASSERT_TRUE(store::SaveUserDetails("A", UserDetails()));
  EXPECT_FALSE(store::LoadUserDetails("A"));
}

// The file is upper-case hex: 24 digits of a 12-byte IV, then at least 32 digits of ciphertext;
// saving the same text twice must change the IV.
TEST_F(SessionStoreTest, FileIsHexOfAFreshIvAndCiphertextReadableOnlyByTheUser) {
  ASSERT_TRUE(store::SaveToken("A", "{\"secret\":\"refresh-token-value\"}"));
  const std::string first = ReadTextFile(SessionFilePath());
  ASSERT_TRUE(store::SaveToken("A", "{\"secret\":\"refresh-token-value\"}"));
  const std::string second = ReadTextFile(SessionFilePath());

  ASSERT_GE(first.size(), 24u + 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(first.find("refresh"), std::string::npos);
  EXPECT_NE(first.substr(0, 24), second.substr(0, 24)) << "every write draws a new IV";

  EXPECT_EQ(Mode(SessionFilePath()), 0600u);
  EXPECT_EQ(Mode(SessionKeyFilePath()), 0600u);
  std::string folder = AccountDataFolder();
  // AccountDataFolder ends in a separator, which is dropped so that stat sees the folder itself.
  folder.pop_back();
  EXPECT_EQ(Mode(folder), 0700u);

  // The same text in lower case still reads; one changed digit does not.
  ASSERT_TRUE(WriteTextFile(SessionFilePath(), [&] {
    std::string lower = second;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }()));
  EXPECT_NE(store::LoadToken("A"), "");
  std::string changed = second;
  // Index 30 lies past the 24-digit IV; toggling between '0' and '1' always changes the digit, and
  // the load then yields "".
  changed[30] = changed[30] == '0' ? '1' : '0';
  ASSERT_TRUE(WriteTextFile(SessionFilePath(), changed));
  EXPECT_EQ(store::LoadToken("A"), "");
}

// With a credential store, the key lives there under the VelmoraCo/PassGate/SessionKey address,
// and no key file is written.
TEST_F(SessionStoreTest, KeyLivesInTheCredentialStoreWhenOneAnswers) {
  auto memory = std::make_shared<MemoryCredentialStore>();
  test::ResetAccountData(memory);
  ASSERT_TRUE(store::SaveToken("A", "{\"a\":1}"));
  EXPECT_FALSE(FileExists(SessionKeyFilePath()));
  EXPECT_TRUE(memory->Read({"VelmoraCo", "PassGate", "SessionKey"}).has_value());
  EXPECT_EQ(store::LoadToken("A"), "{\n    \"a\": 1\n}");

  // Without the key the file cannot be read; the next write replaces it.
  SetCredentialStore(std::make_shared<MemoryCredentialStore>());
  EXPECT_EQ(store::LoadToken("A"), "");
  ASSERT_TRUE(store::SaveToken("B", "{\"b\":1}"));
  EXPECT_EQ(store::LoadToken("A"), "");
  EXPECT_EQ(store::LoadToken("B"), "{\n    \"b\": 1\n}");
}

TEST_F(SessionStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
  ASSERT_TRUE(store::SaveToken("A", "{\"a\":1}"));
  const std::string before = ReadTextFile(SessionFilePath());
  {
    // Another holder keeps the file locked past every retry: reading fails, so writing must not
    // start from an empty session.
    const int fd = ::open(SessionFilePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Saving fails instead of writing a session that would lose A, so the file's bytes stay as
    // they were.
    EXPECT_FALSE(store::SaveToken("B", "{\"b\":1}"));
    ::close(fd);
  }
  EXPECT_EQ(ReadTextFile(SessionFilePath()), before);
  EXPECT_EQ(store::LoadToken("A"), "{\n    \"a\": 1\n}");
}

TEST_F(SessionStoreTest, AKeyStoreThatCannotBeReachedKeepsTheStoredSession) {
  auto flaky = std::make_shared<test::FlakyCredentialStore>();
  test::ResetAccountData(flaky);
  ASSERT_TRUE(store::SaveToken("A", "{\"a\":1}"));
  const CredentialAddress address{"VelmoraCo", "PassGate", "SessionKey"};
  const std::optional<QString> key = flaky->Read(address);
  ASSERT_TRUE(key);
  const std::string file = ReadTextFile(SessionFilePath());

  // One failed lookup: the read says the session is there but unreadable now, and a write is
  // refused rather than replacing the key and the session.
  flaky->failures = 1;
  bool unavailable = false;
  // The out flag tells a session whose key cannot be reached apart from no session, although both
  // give "".
  EXPECT_EQ(store::LoadToken("A", &unavailable), "");
  EXPECT_TRUE(unavailable);
  flaky->failures = 1;
  EXPECT_FALSE(store::SaveToken("A", "{\"a\":2}"));
  // The key and the file are unchanged, so the next lookup that succeeds reads A again with the
  // flag cleared.
  EXPECT_EQ(flaky->Read(address), key);
  EXPECT_EQ(ReadTextFile(SessionFilePath()), file);
  EXPECT_EQ(store::LoadToken("A", &unavailable), "{\n    \"a\": 1\n}");
  EXPECT_FALSE(unavailable);

  // A run without any credential store (no session bus) cannot reach the key either: no key file
  // is made and the session stays as it is for the next run that has the store.
  SetCredentialStore(std::make_shared<test::UnavailableCredentialStore>());
  EXPECT_EQ(store::LoadToken("A", &unavailable), "");
  EXPECT_TRUE(unavailable);
  EXPECT_FALSE(store::SaveToken("A", "{\"a\":3}"));
  EXPECT_FALSE(FileExists(SessionKeyFilePath()));
  EXPECT_EQ(ReadTextFile(SessionFilePath()), file);
  SetCredentialStore(flaky);
  EXPECT_EQ(store::LoadToken("A"), "{\n    \"a\": 1\n}");
}

// Each thread saves 15 times into its own section; both can end at i = 14 only if no
// read-modify-write lost the other thread's section.
TEST_F(SessionStoreTest, ConcurrentWritesKeepEachOthersEntries) {
  const auto writer = [](const char* client) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(store::SaveToken(client, "{\"i\":" + std::to_string(i) + "}"));
  };
  std::thread first(writer, "A");
  std::thread second(writer, "B");
  first.join();
  second.join();
  EXPECT_EQ(store::LoadToken("A"), "{\n    \"i\": 14\n}");
  EXPECT_EQ(store::LoadToken("B"), "{\n    \"i\": 14\n}");
}

// Fields of the wrong type fall back to defaults: email 5 becomes "", updated_at "x" the zero
// time, a null given_name is allowed, and 12.9 truncates to 12 s; a missing, empty or non-string
// sub, a non-object, or malformed text gives null.
TEST(UserDetailsTest, ReadsLenientlyAndNeedsASub) {
  const std::unique_ptr<UserDetails> details = UserDetails::FromJson(
      R"({"sub":"s","email":5,"picture_updated_at":12.9,"updated_at":"x","given_name":null})");
  ASSERT_TRUE(details);
  EXPECT_EQ(details->email, "");
  EXPECT_EQ(details->pictureUpdatedAt, UserDetails::TimePoint(std::chrono::seconds(12)));
  EXPECT_EQ(details->updatedAt, UserDetails::TimePoint());
  for (const char* text : {"", "[]", "{\"sub\":\"\"}", "{\"sub\":1}", "{\"email\":\"a\"}", "{"})
    EXPECT_FALSE(UserDetails::FromJson(text)) << text;
}

}  // namespace
}  // namespace velmora::pass_gate
