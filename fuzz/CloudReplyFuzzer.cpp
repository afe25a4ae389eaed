// libFuzzer target for the replies of a cloud server, read as the synchronisation reads them: the
// input is read as a fixture page (the "ERROR" check, then the records), as a manufacturer or
// fixture-class page, as a version reply, and as the answer of an upload request with the message
// of its failure line. A reply may only be refused with XCloudDB; any other
// exception, crash, sanitizer report or failed assertion (no byte of a server may reach one) is a
// finding. Where bytes that are not UTF-8 are made U+FFFD,
// the result must be UTF-8 and longer by two bytes a byte replaced. A reply of up to 256 KiB is also
// read by the readers of its whole tree (tests/support/TreePageReader.h for fixture pages,
// TreeReplyReaders.h for the check for "ERROR", manufacturer pages, version replies and upload
// answers), and each
// pair must answer alike; a larger one would cost those readers more than the memory limit allows,
// and one where Qt's reader keeps an unsure one of two members of one name (an object of more than
// 16 members, which Qt 5 sorts unstably) has no answer of Qt's to compare with.
// Reading a reply costs memory of the order of its size, whatever its shape, so the memory limit is
// part of the run: a page of 4 MiB of small records, or one that nests past the readers, is read
// in a process of some 200 MiB, while a reader that kept a tree of the page beside its records
// peaks past 400 MiB on it and is stopped as out of memory.
// AddressSanitizer's hold-back of freed blocks is made small (see __asan_default_options), so that
// the limit measures the readers, not what the sanitizer holds.
// Seeds: the stand-in's own replies (fuzz/cloud_reply_seeds.py writes them, with small
// replies of the costly shapes and of texts Qt's reader reads in its own way: a text led by a
// byte-order mark, a raw NUL in a name on a page the JSON kit refuses), kept with the tests; and a
// page of small records as large as the inputs may be, with those shapes at 1 MiB, which the same
// script writes with --large (not kept with the tests: 16 MiB that it makes again in a moment).
// Run from build-fuzz (README.md), in jobs of their own (-fork=1) that each hold a share of the
// corpus: libFuzzer keeps its corpus in memory, and one that gains pages of megabytes as it runs
// outgrew the limit within seven minutes, none of it the readers'. An out-of-memory still ends the
// run (-ignore_ooms=0). Two runs of ten minutes, each on one core:
// - the run that fuzzes, from the small seeds. The large ones stay out of its corpus: each job of a
//   forked run first reads a few inputs of the corpus, picked mostly among the largest, and reads
//   one of megabytes in seconds (this build: the 4 MiB page in some ten, a 1 MiB shape in two to
//   seven), so that with them its jobs mostly read them again (in ten minutes some 4,000 inputs,
//   first pass 85 s; without them some 40,000, first pass 3 s):
//     mkdir -p corpus/cloudreply
//     fuzz/rw_fuzz_cloudreply -fork=1 -ignore_ooms=0 -max_total_time=600 -max_len=4194304 -rss_limit_mb=384 corpus/cloudreply ../tests/data/cloudreply
// - the run of the inputs at the bound, from the large seeds alone, in a folder made afresh: it
//   reads them and their mutations within the memory limit (first pass about a minute; in ten
//   minutes a few hundred inputs, fewer on a busy machine, each job reading its share of the seeds
//   first). What it adds to its folder are inputs of megabytes (up to some 170 in a run), which the
//   first pass of a later run would take many minutes to read again:
//     rm -rf corpus/cloudreply-large && ../fuzz/cloud_reply_seeds.py --large corpus/cloudreply-large
//     fuzz/rw_fuzz_cloudreply -fork=1 -ignore_ooms=0 -max_total_time=600 -max_len=4194304 -rss_limit_mb=384 corpus/cloudreply-large
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "library/CloudReply.h"
#include "library/CloudReplyText.h"
#include "library/CloudFailureText.h"
#include "library/CloudUploadAnswer.h"
#include "platform/Assert.h"
#include "platform/Text.h"
#include "support/TreePageReader.h"
#include "support/TreeReplyReaders.h"

namespace {

// The largest reply also read by the readers of its whole tree.
constexpr std::size_t kComparedPage = 256 * 1024;

bool RefusesForErrorWord(const QByteArray& body) {
  try {
    kel::CloudReply::CheckErrorWord(body);
    return false;
  } catch (const kel::XCloudDB&) {
    return true;
  }
}

template <typename Read>
std::optional<QString> VersionOrRefusal(Read read, const QByteArray& body) {
  try {
    return read(body);
  } catch (const kel::XCloudDB&) {
    return std::nullopt;
  }
}

// Where the readers of the other replies answer otherwise than the readers of Qt's tree: aborts.
void CompareWithTheTrees(const QByteArray& body) {
  namespace tree = rw::test::tree_replies;
  if (RefusesForErrorWord(body) != tree::HoldsErrorOutsideRecords(body)) {
    std::fprintf(stderr, "the check for ERROR answers otherwise than the reader of the whole tree\n");
    std::abort();
  }
  const std::vector<std::string> read = tree::IdNameReadings(body, false), reference = tree::IdNameReadings(body, true);
  if (read != reference) {
    std::fprintf(stderr, "the manufacturer page is read otherwise than by the reader of its whole tree:\n");
    for (const std::string& line : read) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "the reference's:\n");
    for (const std::string& line : reference) std::fprintf(stderr, "  %s\n", line.c_str());
    std::abort();
  }
  if (VersionOrRefusal(kel::CloudReply::ReadVersionReply, body) != VersionOrRefusal(tree::ReadVersionReply, body)) {
    std::fprintf(stderr, "the version reply is read otherwise than by the reader of its whole tree\n");
    std::abort();
  }
  const tree::UploadAnswerReading answer = tree::UploadAnswerReading::Of(body, false),
                                   answerOfTree = tree::UploadAnswerReading::Of(body, true);
  if (!(answer == answerOfTree)) {
    std::ostringstream text;
    text << answer << "\nthe reference's: " << answerOfTree;
    std::fprintf(stderr, "the upload's answer is read otherwise than by the reader of its whole tree:\n%s\n",
                 text.str().c_str());
    std::abort();
  }
}

// The scan alone: what it makes is UTF-8, each replaced byte made three.
void CheckScan(std::string_view body) {
  const std::optional<kel::ReplyMadeUtf8> made = kel::MakeRecordTextsUtf8(body);
  if (!made) return;
  if (made->members.empty() || !rw::text::DecodeUtf8(made->text)) std::abort();
  if (made->text.size() <= body.size() || (made->text.size() - body.size()) % 2 != 0) std::abort();
}

}  // namespace

// AddressSanitizer holds freed blocks back to find a use after free, 256 MB of them by default:
// with inputs of megabytes that alone fills most of the run's memory limit. 16 MB still holds back
// all that the reading of an input of some hundred KiB frees.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// A failed assertion, which the program only reports, ends the run here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rw::SetAssertionHandler([](const rw::AssertionReport& report) {
    std::fprintf(stderr, "an assertion failed on the reply: %s (%s:%d)\n", report.expression, report.file, report.line);
    std::abort();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckScan(std::string_view(body.constData(), size));
  try {
    kel::CloudReply::CheckErrorWord(body);
    (void)kel::CloudReply::ReadPage(body);
  } catch (const kel::XCloudDB&) {
  }
  // Where Qt's reader keeps an unsure one of two members of one name, there is no answer of its
  // own to compare with (QtKeepsAnUnsureDuplicate).
  if (size <= kComparedPage && !rw::test::tree_replies::QtKeepsAnUnsureDuplicate(body)) {
    if (const std::optional<std::string> difference = rw::test::DifferenceFromTheTree(body)) {
      std::fprintf(stderr, "the page is read otherwise than by the reader of its whole tree: %s\n",
                   difference->c_str());
      std::abort();
    }
    CompareWithTheTrees(body);
  }
  try {
    (void)kel::CloudReply::ReadIdNamePage(body);
  } catch (const kel::XCloudDB&) {
  }
  try {
    (void)kel::CloudReply::ReadVersionReply(body);
  } catch (const kel::XCloudDB&) {
  }
  // The upload's answer and the failure line's message never throw.
  (void)kel::ReadUploadAnswer(body);
  (void)kel::ReplyMessage(body, {});
  return 0;
}
