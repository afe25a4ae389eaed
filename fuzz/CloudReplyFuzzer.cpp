// libFuzzer target for the replies of a cloud server, read as the synchronisation reads them: the
// input is read as a fixture page (the "ERROR" check, then the records), as a manufacturer or
// fixture-class page and as a version reply. A reply may only be refused with XCloudDB; any other
// exception, crash or sanitizer report is a finding. Where bytes that are not UTF-8 are made U+FFFD,
// the result must be UTF-8 and longer by two bytes a byte replaced.
// Reading a reply costs memory of the order of its size, whatever its nesting, so the memory limit
// is part of the run: a reply of 4 MiB that nests past the readers is refused in a process of
// some 140 MiB, while a reader that kept some 50 bytes a level of nesting peaks past 440 MiB on it
// and is stopped as out of memory.
// Seeds: the stand-in's own replies (tools/standins/cloud_reply_seeds.py writes them).
// Run from build-fuzz (README.md):
//   mkdir -p corpus/cloudreply
//   fuzz/rw_fuzz_cloudreply -max_total_time=600 -max_len=4194304 -rss_limit_mb=384 corpus/cloudreply ../tests/data/cloudreply
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "library/CloudReplyText.h"
#include "library/CloudReply.h"
#include "platform/Text.h"

namespace {

// The scan alone: what it makes is UTF-8, each replaced byte made three.
void CheckScan(std::string_view body) {
  const std::optional<kel::ReplyMadeUtf8> made = kel::MakeRecordTextsUtf8(body);
  if (!made) return;
  if (made->members.empty() || !rw::text::DecodeUtf8(made->text)) std::abort();
  if (made->text.size() <= body.size() || (made->text.size() - body.size()) % 2 != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckScan(std::string_view(body.constData(), size));
  try {
    kel::CloudReply::CheckErrorWord(body);
    (void)kel::CloudReply::ReadPage(body);
  } catch (const kel::XCloudDB&) {
  }
  try {
    (void)kel::CloudReply::ReadIdNamePage(body);
  } catch (const kel::XCloudDB&) {
  }
  try {
    (void)kel::CloudReply::ReadVersionReply(body);
  } catch (const kel::XCloudDB&) {
  }
  return 0;
}
