// The readers of the replies that are not fixture pages as they were before they read replies
// where they stand: Qt's tree of the whole reply (of the reply made UTF-8 where bytes that are not
// UTF-8 stand only in texts of its records). Costly in memory, they stay for the tests and the fuzz
// target as the reference that kel::CloudReply's readers must answer as: the check for the word
// "ERROR", manufacturer and fixture-class pages, version replies, and the upload's answers with the
// failure line's message.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/CloudDeployment.h"
#include "library/CloudFailureText.h"
#include "library/CloudReply.h"
#include "library/CloudReplyText.h"
#include "library/CloudUploadAnswer.h"
#include "library/QtJsonRules.h"
#include "support/QtJsonLeaks.h"

namespace rw::test::tree_replies {

using kel::CloudReply;
using kel::ReplyMadeUtf8;
using kel::XCloudDB;

// By record of a page, the keys of its members whose texts held bytes that are not UTF-8.
using NotUtf8Members = std::map<std::size_t, std::set<std::string>>;

inline const std::set<std::string>& MembersOf(const NotUtf8Members& notUtf8, std::size_t index) {
  static const std::set<std::string> kNone;
  const auto found = notUtf8.find(index);
  return found != notUtf8.end() ? found->second : kNone;
}

// MakeRecordTextsUtf8 of a reply body.
inline std::optional<ReplyMadeUtf8> MadeUtf8(const QByteArray& body) {
  return kel::MakeRecordTextsUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

// The text made UTF-8, as Qt's bytes; the scan's copy goes at once, so that a reader that copies
// it again reads it from one copy of the body, not two.
inline QByteArray TakeText(ReplyMadeUtf8& made) {
  QByteArray text = QByteArray::fromStdString(made.text);
  std::string().swap(made.text);
  return text;
}

// A page of records (manufacturers, fixture classes, fixtures) read by Qt's reader. Qt 5 refuses
// bytes that are not UTF-8 (QJsonParseError 9, "invalid UTF8 string") rather than replacing them;
// where they stand only in the texts of the page's records (a server whose database keeps a text in
// another encoding), the page is read with U+FFFD in their place, and `notUtf8` gets the members
// that held them, so that each record answers for its own texts and no record stops its page.
inline QJsonDocument ReadPageJson(const QByteArray& body, QJsonParseError& error,
                           NotUtf8Members* notUtf8 = nullptr) {
  const QtJsonLeaksIgnored qtLeaks;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error == QJsonParseError::NoError) return document;
  std::optional<ReplyMadeUtf8> made = MadeUtf8(body);
  if (!made) return document;
  if (notUtf8 != nullptr) *notUtf8 = std::move(made->members);
  return QJsonDocument::fromJson(TakeText(*made), &error);
}

// The records ("data") of a manufacturer or fixture-class page (see ReadPageJson). Throws XCloudDB
// when the body is no JSON object with the array "data".
inline QJsonArray PageRecords(const QByteArray& body, NotUtf8Members& notUtf8) {
  QJsonParseError error{};
  const QJsonDocument document = ReadPageJson(body, error, &notUtf8);
  if (error.error != QJsonParseError::NoError || !document.isObject()) throw XCloudDB();
  return kel::RequiredArray(document.object());
}

// A record of a manufacturer or fixture-class page, its members `notUtf8` having held bytes that are
// not UTF-8. Throws XCloudDB when the element is not an object holding the strings "ID" and "Name"
// and no such bytes are why.
inline CloudReply::IdNameRecord ReadIdName(const QJsonValue& element, const std::set<std::string>& notUtf8) {
  static const char* const kRead[] = {"ID", "Name"};
  if (!element.isObject()) throw XCloudDB();
  const QJsonObject object = element.toObject();
  const QJsonValue id = object.value(QLatin1String("ID"));
  const QJsonValue name = object.value(QLatin1String("Name"));
  CloudReply::IdNameRecord record;
  record.idText = id.toString().toStdString();
  if (std::optional<std::string_view> fault = kel::NotUtf8Fault(notUtf8, kRead)) {
    record.fault = std::move(*fault);
    return record;
  }
  if (!id.isString() || !name.isString()) {
    if (notUtf8.empty()) throw XCloudDB();
    // The bytes spoilt a key: the record answers for them alone.
    record.fault = "a required text is missing";
    return record;
  }
  record.id = kel::AtoiText(id.toString());
  record.name = KEP::ToKepString(name.toString());
  record.nameNotUtf8 = notUtf8.count("Name") != 0;
  return record;
}

inline bool HoldsErrorWord(const QString& text) { return text.contains(QLatin1String("ERROR")); }

// Whether "ERROR" occurs in the value: in a text, a key or anything within, at any depth.
inline bool HoldsErrorWord(const QJsonValue& value) {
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
inline bool HoldsErrorOutsideRecords(const QByteArray& body) {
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

// The records of a manufacturer or fixture-class page through Qt's tree, each read in order as
// the synchronisation reads them; throws XCloudDB where CloudReply::ReadIdNamePage does.
inline std::vector<CloudReply::IdNameRecord> ReadIdNamePage(const QByteArray& body) {
  NotUtf8Members notUtf8;
  const QJsonArray data = PageRecords(body, notUtf8);
  std::vector<CloudReply::IdNameRecord> records;
  for (qsizetype i = 0; i < data.size(); ++i)
    records.push_back(ReadIdName(data[i], MembersOf(notUtf8, static_cast<std::size_t>(i))));
  return records;
}

// The "version" text of a version reply through Qt's tree (see CloudReply::ReadVersionReply).
inline QString ReadVersionReply(const QByteArray& body) {
  if (body.contains("ERROR")) throw XCloudDB();
  const QtJsonLeaksIgnored qtLeaks;
  const QJsonObject object = kel::ParseObject(body);
  const bool success = kel::RequiredBool(object, "success");
  const QString text = kel::RequiredString(object, "version");
  if (!success) throw XCloudDB();
  return text;
}

// Whether Qt's reader keeps an unsure one of two members of one name somewhere in the body: in an
// object of more than 16 members, Qt 5 sorts the members with an unstable sort before it drops all
// but one of each name, so which one it keeps follows the sort, not the order of the body (in a
// smaller object, and in the JSON kit, the later counts). The readers where the body stands keep
// the later; on such a body there is no answer of Qt's to compare them with.
inline bool QtKeepsAnUnsureDuplicate(const QByteArray& body) {
  struct Events {
    struct Object {
      std::size_t members = 0;
      bool twice = false;
      std::set<std::u16string> keys;
    };
    bool replace = false;
    std::vector<std::unique_ptr<Object>> open;
    bool unsure = false;
    bool StartObject() {
      open.push_back(std::make_unique<Object>());
      return true;
    }
    bool StartArray() {
      open.push_back(nullptr);
      return true;
    }
    bool EndObject() {
      unsure = unsure || (open.back()->twice && open.back()->members > 16);
      open.pop_back();
      return true;
    }
    bool EndArray() {
      open.pop_back();
      return true;
    }
    bool Key(std::string_view raw, bool) {
      std::u16string key;
      kel::qtjson::TextUnits(raw, replace, [&key](char16_t unit) { key.push_back(unit); });
      Object& object = *open.back();
      ++object.members;
      object.twice = !object.keys.insert(key).second || object.twice;
      return true;
    }
    bool Text(std::string_view, bool) { return true; }
    bool Scalar(char) { return true; }
  };
  const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
  for (const bool replace : {false, true}) {
    Events events;
    events.replace = replace;
    if (kel::qtjson::Parse(bytes, replace, events)) return events.unsure;
    if (!kel::CountRecordBadBytes(bytes)) return false;
  }
  return false;
}

// A record of a manufacturer or fixture-class page, every field, for comparing and printing.
inline std::string DescribeIdName(const CloudReply::IdNameRecord& record) {
  std::string units;
  for (const char16_t unit : record.name.View()) units += std::to_string(unit) + " ";
  return "id " + std::to_string(record.id) + ", id text \"" + record.idText + "\", fault \"" +
         std::string(record.fault) + "\", name " + units + ", name not UTF-8 " +
         std::to_string(record.nameNotUtf8);
}

// How the synchronisation reads a manufacturer or fixture-class page: its element count, then its
// records in order up to "refused" where the reader refuses the page or the element. `tree`: by
// Qt's tree, else by CloudReply::IdNamePage.
inline std::vector<std::string> IdNameReadings(const QByteArray& body, bool tree) {
  std::vector<std::string> readings;
  try {
    if (tree) {
      NotUtf8Members notUtf8;
      const QJsonArray data = PageRecords(body, notUtf8);
      readings.push_back(std::to_string(data.size()) + " elements");
      for (qsizetype i = 0; i < data.size(); ++i)
        readings.push_back(DescribeIdName(ReadIdName(data[i], MembersOf(notUtf8, static_cast<std::size_t>(i)))));
    } else {
      const CloudReply::IdNamePage page(body);
      readings.push_back(std::to_string(page.size()) + " elements");
      for (qsizetype i = 0; i < page.size(); ++i) readings.push_back(DescribeIdName(page.Read(i)));
    }
  } catch (const XCloudDB&) {
    readings.push_back("refused");
  }
  return readings;
}

// What the upload client takes from an answer: whether it is an object, its "success", its "ID" as
// a number, its "message" as a line shows it (no secrets), and the message of the failure line.
struct UploadAnswerReading {
  bool isObject = false;
  std::optional<bool> success;
  std::optional<std::int32_t> id;
  std::optional<std::string> message;
  std::string replyMessage;

  bool operator==(const UploadAnswerReading& other) const {
    return isObject == other.isObject && success == other.success && id == other.id && message == other.message &&
           replyMessage == other.replyMessage;
  }

  // `tree`: as the client read them through Qt's tree of the body; else as kel::ReadUploadAnswer
  // and kel::ReplyMessage read them where the body stands.
  static UploadAnswerReading Of(const QByteArray& body, bool tree) {
    UploadAnswerReading reading;
    const bool leadsWithObject = body.trimmed().startsWith('{');
    if (tree) {
      const QtJsonLeaksIgnored qtLeaks;
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(body, &error);
      reading.isObject = error.error == QJsonParseError::NoError && document.isObject();
      if (!reading.isObject) return reading;
      const QJsonObject object = document.object();
      if (object.value("success").isBool()) reading.success = object.value("success").toBool();
      if (object.value("ID").isString()) reading.id = kel::AtoiText(object.value("ID").toString());
      if (object.value("message").isString())
        reading.message = kel::LineSafeText(object.value("message").toString(), false, {}).toStdString();
      if (leadsWithObject) reading.replyMessage = reading.message.value_or("");
      return reading;
    }
    const kel::UploadAnswer answer = kel::ReadUploadAnswer(body);
    reading.isObject = answer.isObject;
    reading.success = answer.success;
    if (answer.id) reading.id = kel::AnswerNumber(*answer.id);
    if (answer.message) reading.message = kel::ObjectMessage(*answer.message, {}).toStdString();
    if (leadsWithObject && answer.isObject) reading.replyMessage = kel::ReplyMessage(body, {}).toStdString();
    return reading;
  }
};

inline std::ostream& operator<<(std::ostream& out, const UploadAnswerReading& r) {
  out << (r.isObject ? "object" : "no object") << ", success "
      << (r.success ? (*r.success ? "true" : "false") : "none") << ", ID "
      << (r.id ? std::to_string(*r.id) : "none") << ", message " << (r.message ? '"' + *r.message + '"' : "none")
      << ", line message \"" << r.replyMessage << '"';
  return out;
}

}  // namespace rw::test::tree_replies
