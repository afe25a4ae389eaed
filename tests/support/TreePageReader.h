// The reader of fixture pages as it was before pages were read where they stand: the JSON kit's
// tree of the whole page (of the page made UTF-8 where bytes that are not UTF-8 stand only in texts
// of its records), and Qt's reader for a page the kit refuses. Slow and costly in memory, it stays
// for the tests and the fuzz target as the reference that kel::CloudReply::ReadPage must answer as.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/CloudReply.h"
#include "library/CloudReplyText.h"
#include "platform/jsonxx/Jsonxx.h"
#include "support/QtJsonLeaks.h"

namespace rw::test {

// The records of the page through the JSON kit's tree; throws kel::XCloudDB as ReadPage does.
inline std::vector<kel::CloudReply::PageRecord> ReadPageThroughTree(const QByteArray& body) {
  using kel::CloudReply;
  std::map<std::size_t, std::set<std::string>> notUtf8;
  jsonxx::Object pageObject;
  // Qt's reader is the reference for a page the JSON kit refuses.
  const QtJsonLeaksIgnored qtLeaks;
  if (!pageObject.parse(body.toStdString())) {
    std::optional<kel::ReplyMadeUtf8> made =
        kel::MakeRecordTextsUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!made) return CloudReply::ReadPageWithQt(body, notUtf8);
    notUtf8 = std::move(made->members);
    if (!pageObject.parse(made->text))
      return CloudReply::ReadPageWithQt(QByteArray::fromStdString(made->text), notUtf8);
  }
  if (!pageObject.has<jsonxx::Array>("data")) throw kel::XCloudDB();
  const jsonxx::Array data = pageObject.get<jsonxx::Array>("data");
  std::vector<CloudReply::PageRecord> page;
  const std::set<std::string> none;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const jsonxx::Object object =
        data.has<jsonxx::Object>(i) ? data.get<jsonxx::Object>(i) : jsonxx::Object();
    CloudReply::RecordTexts texts;
    for (std::size_t key = 0; key < CloudReply::kRecordKeyCount; ++key) {
      if (object.has<jsonxx::String>(CloudReply::kRecordKeys[key]))
        texts.texts[key] = object.get<jsonxx::String>(CloudReply::kRecordKeys[key]);
    }
    const auto found = notUtf8.find(i);
    page.push_back(
        CloudReply::ReadPageRecord(std::move(texts), found != notUtf8.end() ? found->second : none));
  }
  return page;
}

// Every field of a record, for comparing and printing (texts as their bytes, UTF-16 as its units).
inline std::string DescribeRecord(const kel::CloudReply::PageRecord& record) {
  const auto units = [](const KEP::String& text) {
    std::ostringstream out;
    for (const char16_t unit : text.View()) out << std::hex << static_cast<unsigned>(unit) << ' ';
    return out.str();
  };
  const kel::LocalFixtureRecord& row = record.fixture.record;
  std::ostringstream out;
  out << "kind " << static_cast<int>(record.kind) << "; id text \"" << record.idText << "\"; fault \""
      << record.fault << "\"; mark " << (record.modVersion ? std::to_string(*record.modVersion) : "none")
      << "; label \"" << record.Label() << "\"; manufacturer known " << record.manufacturerKnown
      << "; name not UTF-8 " << record.nameNotUtf8 << "; row " << row.id << ", guid " << units(row.guid)
      << ", name " << units(row.name) << ", flags " << row.flags << ", manufacturer " << row.manufacturerId
      << ", class " << row.fixtureClassId << ", format " << row.format << ", version " << row.version
      << ", mark " << row.modVersion << ", data " << units(row.data) << "; definition \"" << record.fixture.utf8
      << "\"; class made " << (record.fixture.fixtureClass != nullptr);
  return out.str();
}

// Every field of an entry of a page as the synchronisation holds it, for comparing and printing: a
// deletion's or a fixture's as its record's (RecordOf), and of malformed records in a row their
// number and highest mark.
inline std::string DescribeEntry(const kel::CloudReply::PageEntry& entry) {
  std::ostringstream out;
  out << "count " << entry.count << "; id " << entry.id << ", mark " << entry.hasMark << " " << entry.mark
      << ", manufacturer "
      << entry.manufacturerId << "; " << DescribeRecord(kel::CloudReply::FixturePage::RecordOf(entry));
  return out.str();
}

// A page as the synchronisation holds it, of the records read by another reader.
inline kel::CloudReply::FixturePage PageOf(std::vector<kel::CloudReply::PageRecord> records) {
  kel::CloudReply::FixturePage page;
  for (kel::CloudReply::PageRecord& record : records) page.Add(std::move(record));
  return page;
}

// How the two readings of one page differ (entries, or one refused and not the other), or nothing.
// Each reading is the page, or nothing when it was refused with kel::XCloudDB.
inline std::optional<std::string> PageDifference(const std::optional<kel::CloudReply::FixturePage>& read,
                                                 const std::optional<kel::CloudReply::FixturePage>& reference) {
  if (!read || !reference) {
    if (read.has_value() == reference.has_value()) return std::nullopt;
    return std::string(read ? "read, where the reference refused it"
                            : "refused, where the reference read it");
  }
  if (read->Elements() != reference->Elements()) {
    return std::to_string(read->Elements()) + " records, where the reference has " +
           std::to_string(reference->Elements());
  }
  if (read->Entries().size() != reference->Entries().size()) {
    return std::to_string(read->Entries().size()) + " entries, where the reference has " +
           std::to_string(reference->Entries().size());
  }
  for (std::size_t i = 0; i < read->Entries().size(); ++i) {
    const std::string mine = DescribeEntry(read->Entries()[i]), theirs = DescribeEntry(reference->Entries()[i]);
    if (mine != theirs) return "entry " + std::to_string(i) + ": " + mine + "\nthe reference's: " + theirs;
  }
  return std::nullopt;
}

// The page by the reader given, or nothing when it refused the page.
template <typename Reader>
std::optional<kel::CloudReply::FixturePage> PageOrRefusal(Reader read, const QByteArray& body) {
  try {
    return read(body);
  } catch (const kel::XCloudDB&) {
    return std::nullopt;
  }
}

// How ReadPage's reading of the page differs from the reference's, or nothing.
inline std::optional<std::string> DifferenceFromTheTree(const QByteArray& body) {
  return PageDifference(PageOrRefusal(kel::CloudReply::ReadPage, body),
                        PageOrRefusal([](const QByteArray& page) { return PageOf(ReadPageThroughTree(page)); }, body));
}

}  // namespace rw::test
