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
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
    enum Kind : std::uint8_t { kMalformed, kDeletion, kFixture } kind = kMalformed;
    // Of a malformed record: its "ID" text, what is wrong with it (a fixed text), and its
    // "VersionMod" when that is a valid mark.
    std::string idText;
    std::string_view fault;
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

  // An entry of a fixture page as the synchronisation holds it: a deletion, a fixture, or malformed
  // records in a row, which carry nothing the synchronisation needs but their number, their highest
  // mark and the first one's line. Sized for the smallest record a page may send: a deletion
  // (`{"ID":"1","VersionMod":"1","Flags":"16"}`) is held in some twice its size, and a fixture's
  // heavy part only by fixtures.
  struct PageEntry {
    PageRecord::Kind kind = PageRecord::kMalformed;
    // Of a fixture: whether the local copy holds the manufacturer it names.
    bool manufacturerKnown = true;
    // Of a deletion or a fixture: whether its name held bytes that are not UTF-8.
    bool nameNotUtf8 = false;
    // Whether `mark` holds a mark: always of a deletion or a fixture; of malformed records, when one
    // of them has a valid mark.
    bool hasMark = false;
    // Of malformed records: how many stand in a row here (the log's line is the first one's).
    std::uint32_t count = 1;
    // Of a deletion or a fixture: its id, its mark and the manufacturer it names. Of malformed
    // records: the highest of their marks that are valid (see hasMark).
    std::int32_t id = 0;
    std::int32_t mark = 0;
    std::int32_t manufacturerId = 0;
    // Of a deletion or a fixture whose name holds a NUL: the length of that name as the page sent
    // it, which `text` ends with (its label is then "Fixture \"" and `text`).
    std::uint32_t nameWithNulLength = 0;
    // Of malformed records: what is wrong with the first one (a text that lasts as long as the
    // program).
    const char* fault = "";
    // Of malformed records, the first one's "ID" text; of a deletion or a fixture, its
    // "Manufacturer" text (and, with nameWithNulLength, ", " and its name).
    std::string text;
    // Of a deletion: its name.
    KEP::String name;
    // Of a fixture: the record and its definition (see PageRecord::fixture).
    std::unique_ptr<PreparedFixture> fixture;

    // As PageRecord::Label.
    std::string Label() const;
  };

  // A fixture page as the synchronisation holds it: its entries in the order of the records.
  class FixturePage {
   public:
    // The first entries of a page are each one record, so that the log names every malformed record
    // of a page of the size asked for (20); from there on, malformed records in a row are one entry.
    static constexpr std::size_t kEntriesApart = 20;
    // Appends the record, which joins malformed records right before it past kEntriesApart.
    void Add(PageRecord record);
    // Appends a record without any of the texts a record is read by (an element that is no object,
    // or an object without them): malformed, as ReadPageRecord makes it, and made only when it does
    // not join malformed records right before it.
    void AddWithoutTexts();
    // How many records (elements of "data") the page sent.
    std::size_t Elements() const { return mElements; }
    bool empty() const { return mEntries.empty(); }
    std::deque<PageEntry>& Entries() { return mEntries; }
    const std::deque<PageEntry>& Entries() const { return mEntries; }
    // Each entry as a record (malformed records in a row as the first of them, with their highest
    // mark): for tests and tools, which read pages of a few records.
    std::vector<PageRecord> Records() const;
    static PageRecord RecordOf(const PageEntry& entry);

    // The entries as records, made one by one (RecordOf).
    class Iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = PageRecord;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = PageRecord;
      explicit Iterator(std::deque<PageEntry>::const_iterator at) : mAt(at) {}
      PageRecord operator*() const { return RecordOf(*mAt); }
      Iterator& operator++() {
        ++mAt;
        return *this;
      }
      bool operator==(const Iterator& other) const { return mAt == other.mAt; }

     private:
      std::deque<PageEntry>::const_iterator mAt;
    };
    Iterator begin() const { return Iterator(mEntries.begin()); }
    Iterator end() const { return Iterator(mEntries.end()); }

   private:
    // Whether a malformed record added now joins the entry before it.
    bool JoinsRun() const;
    // A deque, so that a page of many small entries never holds two copies of them while it grows.
    std::deque<PageEntry> mEntries;
    std::size_t mElements = 0;
  };

  // The records of a fixture page body, nothing built yet. Throws XCloudDB when the body is not a
  // JSON object with the array "data". Bytes that are not UTF-8 in a record's texts are read as
  // U+FFFD: in its name they are stored so; in another text the record reads (its definition, its
  // ID, mark, GUID, manufacturer, class, format, version or flags) they make it malformed.
  // The body is read where it stands, record by record, with the rules of the JSON kit (the later
  // of two members of one name counts; nesting deeper than jsonxx::kMaxParseDepth, a lone surrogate
  // escape or a number beyond the range of a double refuse it); a page the kit refuses is read
  // where it stands with the rules of Qt's reader, which replaces a lone surrogate, so that such a
  // record fails alone, not its page. Each reads a text as its own tree gives it: by Qt's rules, a
  // byte-order mark leading a text without escapes is dropped (qtjson::AsQtValue); by the kit's,
  // it stays. Costs memory of the entries made and little more, whatever
  // the page's shape (at most some five times the body). A failure to allocate is a refused reply
  // (XCloudDB, logged).
  static FixturePage ReadPage(const QByteArray& body);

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
    // In place of the text "Name", the name already made UTF-16, up to its first NUL; the text
    // "Name" is then given beside it only when the name holds a NUL (the whole name, for Label).
    std::optional<KEP::String> name;
  };
  // The record of a fixture page that the texts make, `notUtf8` being the keys of its members that
  // held bytes that are not UTF-8 (ReplyMadeUtf8::members). What the record keeps of the texts (its
  // name, its definition) is moved out of them, the rest is left: a reader that reads a page record
  // by record hands over the one RecordTexts it fills, and clears it before the next record, rather
  // than building and moving a fresh one for each.
  static PageRecord ReadPageRecord(RecordTexts&& texts, const std::set<std::string>& notUtf8);
  // The same with those keys as bits: bit i for kRecordKeys[i].
  static PageRecord ReadPageRecord(RecordTexts&& texts, std::uint32_t notUtf8Keys);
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
    std::string_view fault;
    // Whether its name held bytes that are not UTF-8, read as U+FFFD (logged once it is stored).
    bool nameNotUtf8 = false;
  };
  // The records of a manufacturer or fixture-class page, read one by one in order, so that those
  // before an element that is no record are stored. Made from the body, it throws XCloudDB when the
  // body is not a JSON object with the array "data"; Read throws XCloudDB when the element is no
  // object holding the texts "ID" and "Name" for another reason than bytes that are not UTF-8 in
  // it. Such bytes are read as in ReadPage: in the name as U+FFFD, in the ID (or where they leave
  // the record without its texts) they make the record malformed. The body is read where it stands
  // by the rules of Qt's reader; the page holds the records up to the first element that is no
  // record, in memory of the order of the body. A failure to allocate is a refused reply.
  class IdNamePage {
   public:
    explicit IdNamePage(const QByteArray& body);
    qsizetype size() const { return mElements; }
    IdNameRecord Read(qsizetype i) const;

   private:
    friend class CloudReply;  // ReadIdNamePage takes the records
    qsizetype mElements = 0;
    // The records read, up to the first element that is no record.
    std::vector<IdNameRecord> mRecords;
    // Whether the last element of mRecords stands for an element that is no record.
    bool mEndsAtNoRecord = false;
  };
  // The records of a manufacturer or fixture-class page body, all read (see IdNamePage): the
  // page's own records, so that reading them costs no more than the page.
  static std::vector<IdNameRecord> ReadIdNamePage(const QByteArray& body);
  // The "version" text of a version reply body. Throws XCloudDB when the body holds "ERROR", is no
  // JSON object, lacks the boolean "success" or the text "version", or "success" is false. Read
  // where it stands, as Qt's reader reads it.
  static QString ReadVersionReply(const QByteArray& body);
  // Throws XCloudDB when a reply that carries records in "data" holds "ERROR" where it says that
  // the reply failed (anywhere but the text values of its records). Read where it stands, as Qt's
  // reader reads it, in memory of the order of the body at most.
  static void CheckErrorWord(const QByteArray& body);
};

}  // namespace kel
