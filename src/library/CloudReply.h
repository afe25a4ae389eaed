// The replies of a cloud server as the synchronisation reads them: fixture pages, manufacturer and
// fixture-class pages, version replies and the word "ERROR". Read apart from the synchronisation
// cycle, so that the cycle, its tests and the fuzz target read a reply the same way.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kep/string/KEPString.h"
#include "library/CloudDeployment.h"  // XCloudDB
#include "library/LocalFixtureDBImpl.h"

namespace kel {

class CloudReply {
 public:
  CloudReply() = delete;

  // A record of a fixture page: malformed (logged and passed over), a deletion, or a fixture to
  // write.
  struct PageRecord {
    enum Kind { kMalformed, kDeletion, kFixture } kind = kMalformed;
    // Of a malformed record: its "ID" text, what is wrong with it, and its "VersionMod" when that
    // is a valid mark.
    std::string idText;
    std::string fault;
    std::optional<std::int32_t> modVersion;
    // Of a deletion or a fixture: its "Manufacturer" text, and its "Name" text when that holds a NUL
    // (the record's name stops there), for Label.
    std::string manufacturerText;
    std::string nameWithNul;
    // The record, and for a fixture its definition as UTF-8 in `utf8`; its class is built
    // (LocalFixtureDBImpl::Prepare) after the page is read, before the page takes the database
    // lock.
    PreparedFixture fixture;
    // Of a fixture: whether the local copy holds the manufacturer it names (the local database
    // refuses a fixture without one).
    bool manufacturerKnown = true;
    // Whether its name held bytes that are not UTF-8, read as U+FFFD (logged once it is stored).
    bool nameNotUtf8 = false;

    // Of a deletion or a fixture, "Fixture \"" + manufacturer + ", " + name as the page gives them,
    // the start of its failure lines; empty for a malformed record. Made when asked for, so that a
    // record does not hold its name twice.
    std::string Label() const;
  };
  // The records of a fixture page body, nothing built yet. Throws XCloudDB when the body is not a
  // JSON object with the array "data". Bytes that are not UTF-8 in a record's texts are read as
  // U+FFFD: in its name they are stored so; in another text the record reads (its definition, its
  // ID, mark, GUID, manufacturer, class, format, version or flags) they make it malformed.
  // The body is read where it stands, record by record, with the rules of the JSON kit (the later
  // of two members of one name counts; nesting deeper than jsonxx::kMaxParseDepth, a lone surrogate
  // escape or a number beyond the range of a double refuse it); a page the kit refuses is read by
  // Qt's reader, which replaces a lone surrogate, so that such a record fails alone, not its page.
  // Costs memory of the records made and little more, whatever the page's shape (but for a page
  // Qt's reader reads).
  static std::vector<PageRecord> ReadPage(const QByteArray& body);

  // What every reader of fixture pages shares (ReadPage, and the tests' reader of the page's whole
  // tree that checks it).
  // The texts of a fixture record that reading it depends on: by key (kRecordKeys), the text of its
  // member of that name (the later of two), or nothing when it has none or that member is no text.
  static constexpr std::size_t kRecordKeyCount = 10;
  static constexpr const char* kRecordKeys[kRecordKeyCount] = {
      "ID",    "VersionMod", "Flags",  "GUID",    "Manufacturer",
      "Class", "Definition", "Format", "Version", "Name"};
  struct RecordTexts {
    std::array<std::optional<std::string>, kRecordKeyCount> texts;
    // In place of the text "Name", the name already made UTF-16 (it then holds no NUL).
    std::optional<KEP::String> name;
  };
  // The record of a fixture page that the texts make, `notUtf8` being the keys of its members that
  // held bytes that are not UTF-8 (ReplyMadeUtf8::members).
  static PageRecord ReadPageRecord(RecordTexts texts, const std::set<std::string>& notUtf8);
  // A fixture page read by Qt's reader, for a page the JSON kit refuses: `text` (the body, or the
  // body made UTF-8) as a JSON object with the array "data" (else XCloudDB), each record read from
  // its texts with the members `notUtf8` names.
  static std::vector<PageRecord> ReadPageWithQt(const QByteArray& text,
                                                const std::map<std::size_t, std::set<std::string>>& notUtf8);

  // A record of a manufacturer or fixture-class page: malformed (logged and skipped) or one to
  // store.
  struct IdNameRecord {
    // Its "ID" (as atoi reads it) and "Name".
    std::int32_t id = 0;
    KEP::String name;
    // Its "ID" text, and of a malformed record what is wrong with it (empty for one to store).
    std::string idText;
    std::string fault;
    // Whether its name held bytes that are not UTF-8, read as U+FFFD (logged once it is stored).
    bool nameNotUtf8 = false;
  };
  // The records of a manufacturer or fixture-class page, read one by one in order, so that those
  // before an element that is no record are stored. Made from the body, it throws XCloudDB when the
  // body is not a JSON object with the array "data"; Read throws XCloudDB when the element is no
  // object holding the texts "ID" and "Name" for another reason than bytes that are not UTF-8 in
  // it. Such bytes are read as in ReadPage: in the name as U+FFFD, in the ID (or where they leave
  // the record without its texts) they make the record malformed.
  class IdNamePage {
   public:
    explicit IdNamePage(const QByteArray& body);
    qsizetype size() const { return mData.size(); }
    IdNameRecord Read(qsizetype i) const;

   private:
    std::map<std::size_t, std::set<std::string>> mNotUtf8;
    QJsonArray mData;
  };
  // The records of a manufacturer or fixture-class page body, all read (see IdNamePage).
  static std::vector<IdNameRecord> ReadIdNamePage(const QByteArray& body);
  // The "version" text of a version reply body. Throws XCloudDB when the body holds "ERROR", is no
  // JSON object, lacks the boolean "success" or the text "version", or "success" is false.
  static QString ReadVersionReply(const QByteArray& body);
  // Throws XCloudDB when a reply that carries records in "data" holds "ERROR" where it says that
  // the reply failed (anywhere but the text values of its records).
  static void CheckErrorWord(const QByteArray& body);
};

}  // namespace kel
