// The replies of a cloud server as the synchronisation reads them.
#include "library/CloudReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <span>

#include "base/sys/ClassID.h"
#include "library/CloudReplyText.h"
#include "platform/jsonxx/Jsonxx.h"

namespace kel {

namespace {

// By record of a page, the keys of its members whose texts held bytes that are not UTF-8.
using NotUtf8Members = std::map<std::size_t, std::set<std::string>>;

// MakeRecordTextsUtf8 of a reply body.
std::optional<ReplyMadeUtf8> MadeUtf8(const QByteArray& body) {
  return MakeRecordTextsUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

// The text made UTF-8, as Qt's bytes; the scan's copy goes at once, so that a reader that copies
// it again reads it from one copy of the body, not two.
QByteArray TakeText(ReplyMadeUtf8& made) {
  QByteArray text = QByteArray::fromStdString(made.text);
  std::string().swap(made.text);
  return text;
}

// A page of records (manufacturers, fixture classes, fixtures) read by Qt's reader. Qt 5 refuses
// bytes that are not UTF-8 (QJsonParseError 9, "invalid UTF8 string") rather than replacing them;
// where they stand only in the texts of the page's records (a server whose database keeps a text in
// another encoding), the page is read with U+FFFD in their place, and `notUtf8` gets the members
// that held them, so that each record answers for its own texts and no record stops its page.
QJsonDocument ReadPageJson(const QByteArray& body, QJsonParseError& error,
                           NotUtf8Members* notUtf8 = nullptr) {
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error == QJsonParseError::NoError) return document;
  std::optional<ReplyMadeUtf8> made = MadeUtf8(body);
  if (!made) return document;
  if (notUtf8 != nullptr) *notUtf8 = std::move(made->members);
  return QJsonDocument::fromJson(TakeText(*made), &error);
}

// The records ("data") of a manufacturer or fixture-class page (see ReadPageJson). Throws XCloudDB
// when the body is no JSON object with the array "data".
QJsonArray PageRecords(const QByteArray& body, NotUtf8Members& notUtf8) {
  QJsonParseError error{};
  const QJsonDocument document = ReadPageJson(body, error, &notUtf8);
  if (error.error != QJsonParseError::NoError || !document.isObject()) throw XCloudDB();
  return RequiredArray(document.object());
}

// A record of a manufacturer or fixture-class page, its members `notUtf8` having held bytes that are
// not UTF-8. Throws XCloudDB when the element is not an object holding the strings "ID" and "Name"
// and no such bytes are why.
CloudReply::IdNameRecord ReadIdName(const QJsonValue& element, const std::set<std::string>& notUtf8) {
  static const char* const kRead[] = {"ID", "Name"};
  if (!element.isObject()) throw XCloudDB();
  const QJsonObject object = element.toObject();
  const QJsonValue id = object.value(QLatin1String("ID"));
  const QJsonValue name = object.value(QLatin1String("Name"));
  CloudReply::IdNameRecord record;
  record.idText = id.toString().toStdString();
  if (std::optional<std::string> fault = NotUtf8Fault(notUtf8, kRead)) {
    record.fault = std::move(*fault);
    return record;
  }
  if (!id.isString() || !name.isString()) {
    if (notUtf8.empty()) throw XCloudDB();
    // The bytes spoilt a key: the record answers for them alone.
    record.fault = "a required text is missing";
    return record;
  }
  record.id = AtoiText(id.toString());
  record.name = KEP::ToKepString(name.toString());
  record.nameNotUtf8 = notUtf8.count("Name") != 0;
  return record;
}

bool HoldsErrorWord(const QString& text) { return text.contains(QLatin1String("ERROR")); }

// Whether "ERROR" occurs in the value: in a text, a key or anything within, at any depth.
bool HoldsErrorWord(const QJsonValue& value) {
  if (value.isString()) return HoldsErrorWord(value.toString());
  if (value.isArray()) {
    const QJsonArray array = value.toArray();
    return std::any_of(array.begin(), array.end(),
                       [](const QJsonValue& element) { return HoldsErrorWord(element); });
  }
  if (!value.isObject()) return false;
  const QJsonObject object = value.toObject();
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (HoldsErrorWord(member.key()) || HoldsErrorWord(member.value())) return true;
  }
  return false;
}

// Whether "ERROR" in a reply that carries records in "data" refuses it: anywhere in a body that is
// not a JSON object; in a key; in any member of the reply but "data"; in "data" anywhere but the
// text values of its records, which are the words of fixtures, manufacturers and classes (a model
// called "TERROR 300", a note in a definition) and so cannot say that the reply failed.
bool HoldsErrorOutsideRecords(const QByteArray& body) {
  if (!body.contains("ERROR")) return false;
  QJsonParseError error{};
  const QJsonDocument document = ReadPageJson(body, error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return true;
  const QJsonObject reply = document.object();
  for (auto member = reply.begin(); member != reply.end(); ++member) {
    if (member.key() != QLatin1String("data") || !member.value().isArray()) {
      if (HoldsErrorWord(member.key()) || HoldsErrorWord(member.value())) return true;
      continue;
    }
    for (const QJsonValue& record : member.value().toArray()) {
      if (!record.isObject()) {
        if (HoldsErrorWord(record)) return true;
        continue;
      }
      const QJsonObject fields = record.toObject();
      for (auto field = fields.begin(); field != fields.end(); ++field) {
        if (HoldsErrorWord(field.key())) return true;
        if (!field.value().isString() && HoldsErrorWord(field.value())) return true;
      }
    }
  }
  return false;
}

bool IsPositiveId(const std::string& text) {
  const std::optional<std::int32_t> id = ParseVersionMark(text);
  return id && *id > 0;
}

// 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (X hexadecimal), or those inside braces.
bool IsGuidText(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  if (text.size() == 38 && (text.front() != '{' || text.back() != '}')) return false;
  return sys::ClassId::IsValidGuidStr(text.c_str());
}

// A fixture page read by Qt's reader: its records with their string members (the only ones the
// synchronisation reads), every text as UTF-8. Throws XCloudDB when the body is no JSON object
// with the array "data".
jsonxx::Object PageOfStrings(const QByteArray& body) {
  jsonxx::Array records;
  for (const QJsonValue& element : RequiredArray(ParseObject(body))) {
    jsonxx::Object record;
    const QJsonObject fields = element.toObject();
    for (auto field = fields.begin(); field != fields.end(); ++field) {
      if (field.value().isString()) record.import(field.key().toStdString(), field.value().toString().toStdString());
    }
    records << std::move(record);
  }
  jsonxx::Object page;
  page.import("data", std::move(records));
  return page;
}

}  // namespace

CloudReply::IdNamePage::IdNamePage(const QByteArray& body) : mData(PageRecords(body, mNotUtf8)) {}

CloudReply::IdNameRecord CloudReply::IdNamePage::Read(qsizetype i) const {
  static const std::set<std::string> kNone;
  const auto found = mNotUtf8.find(static_cast<std::size_t>(i));
  return ReadIdName(mData[i], found != mNotUtf8.end() ? found->second : kNone);
}

std::vector<CloudReply::IdNameRecord> CloudReply::ReadIdNamePage(const QByteArray& body) {
  const IdNamePage page(body);
  std::vector<IdNameRecord> records;
  records.reserve(static_cast<std::size_t>(page.size()));
  for (qsizetype i = 0; i < page.size(); ++i) records.push_back(page.Read(i));
  return records;
}

QString CloudReply::ReadVersionReply(const QByteArray& body) {
  if (body.contains("ERROR")) throw XCloudDB();
  const QJsonObject object = ParseObject(body);
  const bool success = RequiredBool(object, "success");
  const QString text = RequiredString(object, "version");
  if (!success) throw XCloudDB();
  return text;
}

void CloudReply::CheckErrorWord(const QByteArray& body) {
  if (HoldsErrorOutsideRecords(body)) throw XCloudDB();
}

CloudReply::PageRecord CloudReply::ReadPageRecord(const jsonxx::Object& object,
                                                          const std::set<std::string>& notUtf8) {
  static const char* const kRequired[] = {"ID", "GUID", "Name", "Manufacturer", "Class", "Definition",
                                          "Format", "Version", "VersionMod"};
  // The texts a record is read by, those of a deletion first; bytes that are not UTF-8 in them are
  // answered for as in every record (NotUtf8Fault): its name is stored with U+FFFD in their place
  // (each such letter of a one-byte encoding shows as one U+FFFD), any other text makes it
  // malformed.
  static const char* const kRead[] = {"ID",    "VersionMod", "Flags",  "GUID",   "Manufacturer",
                                      "Class", "Definition", "Format", "Version", "Name"};
  constexpr std::size_t kReadByADeletion = 3;
  PageRecord read;
  // A text member, or an empty text when the record has none.
  const auto text = [&object](const char* key) {
    return object.has<jsonxx::String>(key) ? object.get<jsonxx::String>(key) : std::string();
  };
  const std::int32_t flags = AtoiText(text("Flags"));
  // A deletion needs only the fixture's ID and its mark: the rest of what the fixture was may come
  // blank, damaged or not at all (a server may clear it when it removes the fixture).
  const bool deletion = (flags & 0x10) != 0;
  const auto has = [&object](const char* key) { return object.has<jsonxx::String>(key); };
  const bool present = deletion ? has("ID") && has("VersionMod")
                                : std::all_of(std::begin(kRequired), std::end(kRequired), has);
  if (has("VersionMod")) read.modVersion = ParseVersionMark(text("VersionMod"));
  read.idText = text("ID");
  const std::optional<std::string> notUtf8Fault =
      NotUtf8Fault(notUtf8, deletion ? std::span(kRead).first(kReadByADeletion) : std::span(kRead));
  // A mark out of range (or not a number) would be stored clamped or cut: the record is malformed.
  // So is one that names no fixture: an id that is not a positive number, a GUID that is none.
  if (!present) {
    read.fault = "a required text is missing";
  } else if (notUtf8Fault) {
    read.fault = *notUtf8Fault;
  } else if (!read.modVersion) {
    read.fault = "its version mark cannot be read";
  } else if (!IsPositiveId(read.idText)) {
    read.fault = "its ID is not a positive number";
  } else if (!deletion && !IsGuidText(text("GUID"))) {
    read.fault = "its GUID is not a GUID";
  }
  if (!read.fault.empty()) return read;
  const std::string manufacturerText = text("Manufacturer");
  const std::string nameText = text("Name");
  LocalFixtureRecord row;
  row.id = AtoiText(text("ID"));
  row.guid = KEP::String(text("GUID"));
  row.name = KEP::String(nameText);
  row.flags = flags;
  row.manufacturerId = AtoiText(manufacturerText);
  row.fixtureClassId = AtoiText(text("Class"));
  row.format = AtoiText(text("Format"));
  row.version = AtoiText(text("Version"));
  row.modVersion = *read.modVersion;
  read.label = "Fixture \"" + manufacturerText + ", " + nameText;
  if (deletion) {
    read.kind = PageRecord::kDeletion;
    read.fixture.record = std::move(row);
    return read;
  }
  read.kind = PageRecord::kFixture;
  read.nameNotUtf8 = notUtf8.count("Name") != 0;
  read.fixture.record = std::move(row);
  // The definition arrives as UTF-8, the form it is stored and read in.
  read.fixture.utf8 = text("Definition");
  return read;
}

std::vector<CloudReply::PageRecord> CloudReply::ReadPage(const QByteArray& body) {
  // Read with the JSON kit, which hands over the definitions as the UTF-8 they are stored in
  // (Qt's reader makes UTF-16 of them, and slowly where they hold escapes). The kit, like Qt's
  // reader, refuses a page with bytes that are not UTF-8: where they stand in the texts of some
  // records, the page is read with U+FFFD in their place and those records answer for them
  // (ReadPageRecord). A page the kit still refuses (a lone surrogate escape in some record) is read
  // by Qt's reader, which replaces that: such a record fails alone, not its page.
  NotUtf8Members notUtf8;
  jsonxx::Object pageObject;
  // The copy the kit reads goes once it is read.
  if (!pageObject.parse(body.toStdString())) {
    std::optional<ReplyMadeUtf8> made = MadeUtf8(body);
    if (!made) {
      pageObject = PageOfStrings(body);
    } else {
      notUtf8 = std::move(made->members);
      if (!pageObject.parse(made->text)) pageObject = PageOfStrings(TakeText(*made));
    }
  }
  if (!pageObject.has<jsonxx::Array>("data")) throw XCloudDB();
  const jsonxx::Array data = pageObject.get<jsonxx::Array>("data");
  std::vector<PageRecord> page;
  page.reserve(data.size());
  const std::set<std::string> none;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto found = notUtf8.find(i);
    page.push_back(
        ReadPageRecord(data.has<jsonxx::Object>(i) ? data.get<jsonxx::Object>(i) : jsonxx::Object(),
                       found != notUtf8.end() ? found->second : none));
  }
  return page;
}

}  // namespace kel
