// The replies of a cloud server as the synchronisation reads them.
#include "library/CloudReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>

#include "base/sys/ClassID.h"
#include "library/CloudReplyText.h"
#include "platform/Assert.h"
#include "platform/Text.h"
#include "platform/jsonxx/Jsonxx.h"

namespace kel {

namespace {

// By record of a page, the keys of its members whose texts held bytes that are not UTF-8.
using NotUtf8Members = std::map<std::size_t, std::set<std::string>>;

// The members of the record at `index` that held bytes that are not UTF-8.
const std::set<std::string>& MembersOf(const NotUtf8Members& notUtf8, std::size_t index) {
  static const std::set<std::string> kNone;
  const auto found = notUtf8.find(index);
  return found != notUtf8.end() ? found->second : kNone;
}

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

}  // namespace

CloudReply::IdNamePage::IdNamePage(const QByteArray& body) : mData(PageRecords(body, mNotUtf8)) {}

CloudReply::IdNameRecord CloudReply::IdNamePage::Read(qsizetype i) const {
  return ReadIdName(mData[i], MembersOf(mNotUtf8, static_cast<std::size_t>(i)));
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

std::string CloudReply::PageRecord::Label() const {
  if (kind == kMalformed) return std::string();
  return "Fixture \"" + manufacturerText + ", " +
         (nameWithNul.empty() ? KEP::ToUtf8String(fixture.record.name) : nameWithNul);
}

CloudReply::PageRecord CloudReply::ReadPageRecord(RecordTexts texts, const std::set<std::string>& notUtf8) {
  // The keys by their place in kRecordKeys: the texts a record is read by, those of a deletion
  // first. Bytes that are not UTF-8 in them are answered for as in every record (NotUtf8Fault): its
  // name is stored with U+FFFD in their place (each such letter of a one-byte encoding shows as one
  // U+FFFD), any other text makes it malformed.
  enum Key : std::size_t {
    kId,
    kVersionMod,
    kFlags,
    kGuid,
    kManufacturer,
    kClass,
    kDefinition,
    kFormat,
    kVersion,
    kName
  };
  static constexpr Key kRequired[] = {kId,         kGuid,   kName,    kManufacturer, kClass,
                                      kDefinition, kFormat, kVersion, kVersionMod};
  constexpr std::size_t kReadByADeletion = 3;
  PageRecord read;
  const auto has = [&texts](Key key) { return texts.texts[key].has_value() || (key == kName && texts.name); };
  // A text member, or an empty text when the record has none.
  static const std::string kNone;
  const auto text = [&texts](Key key) -> const std::string& {
    return texts.texts[key] ? *texts.texts[key] : kNone;
  };
  const std::int32_t flags = AtoiText(text(kFlags));
  // A deletion needs only the fixture's ID and its mark: the rest of what the fixture was may come
  // blank, damaged or not at all (a server may clear it when it removes the fixture).
  const bool deletion = (flags & 0x10) != 0;
  const bool present =
      deletion ? has(kId) && has(kVersionMod) : std::all_of(std::begin(kRequired), std::end(kRequired), has);
  if (has(kVersionMod)) read.modVersion = ParseVersionMark(text(kVersionMod));
  read.idText = text(kId);
  const std::span<const char* const> readBy(kRecordKeys);
  const std::optional<std::string> notUtf8Fault =
      NotUtf8Fault(notUtf8, deletion ? readBy.first(kReadByADeletion) : readBy);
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
  } else if (!deletion && !IsGuidText(text(kGuid))) {
    read.fault = "its GUID is not a GUID";
  }
  if (!read.fault.empty()) return read;
  LocalFixtureRecord row;
  row.id = AtoiText(text(kId));
  row.guid = KEP::String(text(kGuid));
  if (texts.name) {
    row.name = std::move(*texts.name);
  } else {
    row.name = KEP::String(text(kName));
    // The name stops at a NUL; what the page sent is kept for the failure lines.
    if (text(kName).find('\0') != std::string::npos) read.nameWithNul = text(kName);
  }
  row.flags = flags;
  row.manufacturerId = AtoiText(text(kManufacturer));
  row.fixtureClassId = AtoiText(text(kClass));
  row.format = AtoiText(text(kFormat));
  row.version = AtoiText(text(kVersion));
  row.modVersion = *read.modVersion;
  read.manufacturerText = text(kManufacturer);
  if (deletion) {
    read.kind = PageRecord::kDeletion;
    read.fixture.record = std::move(row);
    return read;
  }
  read.kind = PageRecord::kFixture;
  read.nameNotUtf8 = notUtf8.count("Name") != 0;
  read.fixture.record = std::move(row);
  // The definition arrives as UTF-8, the form it is stored and read in.
  read.fixture.utf8 = std::move(*texts.texts[kDefinition]);
  return read;
}

std::vector<CloudReply::PageRecord> CloudReply::ReadPageWithQt(const QByteArray& text,
                                                               const NotUtf8Members& notUtf8) {
  const QJsonArray data = RequiredArray(ParseObject(text));
  std::vector<PageRecord> page;
  page.reserve(static_cast<std::size_t>(data.size()));
  for (qsizetype i = 0; i < data.size(); ++i) {
    // Its string members, the only ones a record is read by, every text as UTF-8.
    const QJsonObject fields = data[i].toObject();
    RecordTexts texts;
    for (std::size_t key = 0; key < kRecordKeyCount; ++key) {
      const QJsonValue value = fields.value(QLatin1String(kRecordKeys[key]));
      if (value.isString()) texts.texts[key] = value.toString().toStdString();
    }
    page.push_back(ReadPageRecord(std::move(texts), MembersOf(notUtf8, static_cast<std::size_t>(i))));
  }
  return page;
}

namespace {

// ---- Fixture pages read where they stand

// Texts this long or longer are read in place rather than by nlohmann-json's reader, which holds a
// text twice while it reads it (the letters, and the bytes read for its messages) in buffers that
// double as they grow: a page of one long text would cost several times its size.
constexpr std::size_t kLongText = 64 * 1024;

// Reads the raw bytes between the quotes of a JSON text as nlohmann-json's reader reads a text:
// escapes decoded, a surrogate pair as one letter; a control character, an unknown escape, a lone
// surrogate or a byte that is no part of a UTF-8 sequence refuse it. With `replaceBadBytes`, each
// such byte is read as U+FFFD instead, as MakeRecordTextsUtf8 makes it. The sink gets runs of
// UTF-8 bytes as they stand (Run) and the letters of escapes and replacements (Letter). False
// where the reader refuses the text.
template <typename Sink>
bool ReadJsonText(std::string_view raw, bool replaceBadBytes, Sink& sink) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t run = at;
    while (at < raw.size()) {
      const auto byte = static_cast<unsigned char>(raw[at]);
      if (byte >= 0x20 && byte < 0x80 && byte != '\\') {
        ++at;
        continue;
      }
      const std::size_t length = byte < 0x80 ? 0 : rw::text::Utf8SequenceLength(raw, at);
      if (length == 0) break;
      at += length;
    }
    if (at > run) sink.Run(raw.substr(run, at - run));
    if (at == raw.size()) return true;
    const auto byte = static_cast<unsigned char>(raw[at]);
    if (byte >= 0x80) {
      if (!replaceBadBytes) return false;
      sink.Letter(0xFFFD);
      ++at;
      continue;
    }
    if (byte != '\\' || at + 1 == raw.size()) return false;  // a control character
    const char escaped = raw[at + 1];
    at += 2;
    static constexpr std::string_view kNamed = "\"\\/bfnrt", kLetters = "\"\\/\b\f\n\r\t";
    if (const std::size_t named = kNamed.find(escaped); named != std::string_view::npos) {
      sink.Letter(static_cast<unsigned char>(kLetters[named]));
      continue;
    }
    const std::optional<char32_t> unit = escaped == 'u' ? HexUnit(raw.substr(at)) : std::nullopt;
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    at += 4;
    char32_t letter = *unit;
    if (letter >= 0xD800 && letter <= 0xDBFF) {
      const std::optional<char32_t> low =
          raw.substr(at, 2) == "\\u" ? HexUnit(raw.substr(at + 2)) : std::nullopt;
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      letter = 0x10000 + ((letter - 0xD800) << 10) + (*low - 0xDC00);
      at += 6;
    }
    sink.Letter(letter);
  }
  return true;
}

// Sinks of ReadJsonText: the text's length in UTF-8 bytes; the text appended as UTF-8; its length
// in UTF-16 units and whether it holds a NUL; the text written as UTF-16.
struct Utf8Length {
  std::size_t bytes = 0;
  void Run(std::string_view run) { bytes += run.size(); }
  void Letter(char32_t letter) {
    char utf8[4];
    bytes += static_cast<std::size_t>(rw::text::PutUtf8(letter, utf8) - utf8);
  }
};

struct Utf8Text {
  std::string& out;
  void Run(std::string_view run) { out.append(run); }
  void Letter(char32_t letter) {
    char utf8[4];
    out.append(utf8, static_cast<std::size_t>(rw::text::PutUtf8(letter, utf8) - utf8));
  }
};

struct Utf16Length {
  std::size_t units = 0;
  bool nul = false;
  void Run(std::string_view run) {
    // One unit a sequence, two for one of four bytes (beyond the first plane).
    for (const char c : run) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
  }
  void Letter(char32_t letter) {
    units += letter >= 0x10000 ? 2 : 1;
    nul = nul || letter == 0;
  }
};

struct Utf16Text {
  char16_t* out;
  void Run(std::string_view run) {
    for (std::size_t at = 0; at < run.size();) {
      const auto lead = static_cast<unsigned char>(run[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t letter = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i)
        letter = (letter << 6) | (static_cast<unsigned char>(run[at + i]) & 0x3F);
      Letter(letter);
      at += length;
    }
  }
  void Letter(char32_t letter) {
    if (letter < 0x10000) {
      *out++ = static_cast<char16_t>(letter);
      return;
    }
    *out++ = static_cast<char16_t>(0xD800 + ((letter - 0x10000) >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + ((letter - 0x10000) & 0x3FF));
  }
};

// The body as nlohmann-json's reader is given it: byte by byte as it stands, but for each text that
// is long or holds bytes that are not UTF-8, which is given as the empty text "" and left for the
// events to read in place (TakenText). The reader then never holds a long text, and bytes that are
// not UTF-8 are read where they stand.
class BodyStream {
 public:
  explicit BodyStream(std::string_view body) : mBody(body) {}

  // An input iterator for the reader; its copies all walk the one stream.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Iterator() = default;
    explicit Iterator(BodyStream* stream) : mStream(stream) {}
    char operator*() const { return mStream->Current(); }
    Iterator& operator++() {
      mStream->Advance();
      return *this;
    }
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }

   private:
    bool AtEnd() const { return mStream == nullptr || mStream->AtEnd(); }
    BodyStream* mStream = nullptr;
  };
  Iterator begin() { return Iterator(this); }
  static Iterator end() { return Iterator(); }

  // The raw bytes between the quotes of the text the reader read last, when it was given as "".
  // The reader hands each text to its events as soon as it has read it, before it reads on, so
  // the text read last is the one of the event.
  std::optional<std::string_view> TakenText() const {
    if (!mTaken) return std::nullopt;
    return mBody.substr(mTextStart, mTextEnd - mTextStart);
  }

 private:
  enum class Where { kBetweenTexts, kInText, kAtTakenTextsEnd };

  char Current() const { return mWhere == Where::kAtTakenTextsEnd ? '"' : mBody[mAt]; }
  bool AtEnd() const { return mWhere != Where::kAtTakenTextsEnd && mAt >= mBody.size(); }

  void Advance() {
    switch (mWhere) {
      case Where::kAtTakenTextsEnd:
        mAt = mTextEnd + 1;
        mWhere = Where::kBetweenTexts;
        return;
      case Where::kInText:
        if (mAt == mTextEnd) mWhere = Where::kBetweenTexts;
        ++mAt;
        return;
      case Where::kBetweenTexts:
        break;
    }
    if (mBody[mAt++] != '"') return;
    // A text starts: found to its closing quote (one that no backslash escapes), as the reply scan
    // finds it, to choose how it is given.
    mTextStart = mAt;
    bool notUtf8 = false;
    std::size_t at = mAt;
    while (at < mBody.size() && mBody[at] != '"') {
      const auto byte = static_cast<unsigned char>(mBody[at]);
      if (byte == '\\') {
        at += at + 1 < mBody.size() && static_cast<unsigned char>(mBody[at + 1]) < 0x80 ? 2 : 1;
      } else if (byte < 0x80) {
        ++at;
      } else if (const std::size_t length = rw::text::Utf8SequenceLength(mBody, at); length != 0) {
        at += length;
      } else {
        notUtf8 = true;
        ++at;
      }
    }
    mTextEnd = at;
    // A text without its closing quote is given as it stands, for the reader to refuse.
    mTaken = at < mBody.size() && (notUtf8 || at - mTextStart >= kLongText);
    mWhere = mTaken ? Where::kAtTakenTextsEnd : Where::kInText;
  }

  std::string_view mBody;
  std::size_t mAt = 0;
  Where mWhere = Where::kBetweenTexts;
  // The text started last: its first byte and its closing quote, and whether it was taken.
  std::size_t mTextStart = 0;
  std::size_t mTextEnd = 0;
  bool mTaken = false;
};

// The events of nlohmann-json's reader over a fixture page, with the JSON kit's rules (its depth
// bound; the later of two members of one name counts). A first pass (no page given) checks the
// body and counts the elements of the reply's last "data" when that is an array; the second makes
// their records into a page sized for them, each record as soon as its object ends.
class PageEvents {
 public:
  using Json = nlohmann::json;

  // `replaceBadBytes` and `notUtf8`: the bytes that are not UTF-8 in texts of the records, read as
  // U+FFFD, and the members that held them (FindRecordBadBytes). `dataKeys`: of the second pass,
  // how many "data" members the reply has (DataKeys of the first).
  PageEvents(BodyStream& stream, bool replaceBadBytes, const NotUtf8Members& notUtf8,
             std::vector<CloudReply::PageRecord>* page = nullptr, std::size_t dataKeys = 0)
      : mStream(stream), mReplace(replaceBadBytes), mNotUtf8(notUtf8), mPage(page), mWantedData(dataKeys) {}

  std::size_t DataKeys() const { return mDataKeys; }
  // Whether the reply's last "data" holds an array, and how many elements it has.
  bool HasRecords() const { return mDataKeys > 0 && mLastDataIsArray; }
  std::size_t Records() const { return mElements; }

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(Json::number_integer_t) { return Scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return Scalar(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(); }
  bool binary(Json::binary_t&) { return false; }  // not in JSON text
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(Json::string_t& lexed) {
    const bool read = mDepth == 1 || (mDepth == 3 && mInRecord);
    const std::optional<std::string_view> raw = mStream.TakenText();
    std::string taken;
    if (raw && (read || mPage == nullptr)) {
      if (!ReadUtf8(*raw, taken)) return false;
    }
    const std::string& text = raw ? taken : lexed;
    if (mDepth == 1) {
      mMemberIsData = text == "data";
      if (mMemberIsData) ++mDataKeys;
    } else if (mDepth == 3 && mInRecord) {
      const auto* const found =
          std::find_if(std::begin(CloudReply::kRecordKeys), std::end(CloudReply::kRecordKeys),
                       [&text](const char* key) { return text == key; });
      mKey = static_cast<std::size_t>(found - std::begin(CloudReply::kRecordKeys));
    }
    return true;
  }

  bool string(Json::string_t& lexed) {
    if (!Value(false)) return false;
    const std::optional<std::string_view> raw = mStream.TakenText();
    if (!(mDepth == 3 && mInRecord && mKey < CloudReply::kRecordKeyCount)) {
      // A text no record is read by: checked in the first pass only.
      std::string unused;
      return !raw || mPage != nullptr || ReadUtf8(*raw, unused, false);
    }
    CloudReply::RecordTexts& texts = mTexts;
    std::optional<std::string>& text = texts.texts[mKey];
    if (!raw) {
      text = lexed;
      return true;
    }
    if (mKey == kNameKey && ReadUtf16(*raw, texts.name)) {
      text.reset();
      return true;
    }
    text.emplace();
    return ReadUtf8(*raw, *text);
  }

 private:
  static constexpr std::size_t kNameKey = CloudReply::kRecordKeyCount - 1;
  static_assert(std::string_view(CloudReply::kRecordKeys[kNameKey]) == "Name");

  // The text read in place as UTF-8 into `out` (sized once), or only checked when not `keep`.
  bool ReadUtf8(std::string_view raw, std::string& out, bool keep = true) const {
    Utf8Length length;
    if (!ReadJsonText(raw, mReplace, length)) return false;
    if (!keep) return true;
    out.clear();
    out.reserve(length.bytes);
    Utf8Text text{out};
    return ReadJsonText(raw, mReplace, text);
  }

  // A name read in place made UTF-16 at once (a long name of bytes that are not UTF-8 is some three
  // times longer in UTF-8); false, with nothing made, for one holding a NUL, which is read as UTF-8.
  bool ReadUtf16(std::string_view raw, std::optional<KEP::String>& name) const {
    Utf16Length length;
    if (!ReadJsonText(raw, mReplace, length) || length.nul) return false;
    std::u16string units(length.units, u'\0');
    Utf16Text text{units.data()};
    ReadJsonText(raw, mReplace, text);
    name.emplace(units.data(), static_cast<int>(units.size()));
    return true;
  }

  // A value other than a text's, or the start of one (`opens`: an object or array).
  bool Scalar() { return Value(false); }

  // What a value means where it stands: at the top, only an object; a member of the reply named
  // "data" holds the records or not; an element of "data" is a record (malformed unless an object);
  // a member of a record that is no text leaves the record without a text of that name.
  bool Value(bool opensObject) {
    if (mDepth == 0) return opensObject;
    if (mDepth == 1 && mMemberIsData) mLastDataIsArray = false;
    if (mDepth == 2 && mInData) {
      const std::size_t element = mElements++;
      if (mBuilding && opensObject) {
        mInRecord = true;
        mRecord = element;
        mTexts = CloudReply::RecordTexts();
        mKey = CloudReply::kRecordKeyCount;
      } else if (mBuilding) {
        mPage->push_back(CloudReply::ReadPageRecord({}, MembersOf(mNotUtf8, element)));
      }
    }
    if (mDepth == 3 && mInRecord && mKey < CloudReply::kRecordKeyCount) {
      mTexts.texts[mKey].reset();
      if (mKey == kNameKey) mTexts.name.reset();
    }
    return true;
  }

  bool Open(bool object) {
    if (mDepth >= static_cast<std::size_t>(jsonxx::kMaxParseDepth)) return false;
    if (!Value(object)) return false;
    if (mDepth == 1 && mMemberIsData && !object) {
      // A "data" array: the records, of the last one of that name.
      mLastDataIsArray = true;
      mInData = true;
      mElements = 0;
      mBuilding = mPage != nullptr && mDataKeys == mWantedData;
    }
    ++mDepth;
    return true;
  }

  bool Close() {
    --mDepth;
    if (mDepth == 2 && mInRecord) {
      mPage->push_back(CloudReply::ReadPageRecord(std::move(mTexts), MembersOf(mNotUtf8, mRecord)));
      mInRecord = false;
    } else if (mDepth == 1 && mInData) {
      mInData = false;
      mBuilding = false;
    }
    return true;
  }

  BodyStream& mStream;
  const bool mReplace;
  const NotUtf8Members& mNotUtf8;
  std::vector<CloudReply::PageRecord>* const mPage;
  const std::size_t mWantedData;
  // Containers open; whether the reply's member being read is named "data", and how many were.
  std::size_t mDepth = 0;
  bool mMemberIsData = false;
  std::size_t mDataKeys = 0;
  bool mLastDataIsArray = false;
  // Within an array "data": its elements so far, and whether its records are made.
  bool mInData = false;
  std::size_t mElements = 0;
  bool mBuilding = false;
  // Within a record being made: its place, its texts so far, the key of its member being read
  // (kRecordKeyCount for one no record is read by).
  bool mInRecord = false;
  std::size_t mRecord = 0;
  CloudReply::RecordTexts mTexts;
  std::size_t mKey = CloudReply::kRecordKeyCount;
};

// The records of the page read where it stands with the JSON kit's rules, or nothing when the kit
// would refuse the body (made UTF-8 as `replaceBadBytes` says). Throws XCloudDB when the reply has
// no array "data".
std::optional<std::vector<CloudReply::PageRecord>> ReadPageInPlace(std::string_view body,
                                                                   bool replaceBadBytes,
                                                                   const NotUtf8Members& notUtf8) {
  BodyStream checked(body);
  PageEvents check(checked, replaceBadBytes, notUtf8);
  if (!nlohmann::json::sax_parse(checked.begin(), BodyStream::end(), &check)) return std::nullopt;
  if (!check.HasRecords()) throw XCloudDB();
  std::vector<CloudReply::PageRecord> page;
  page.reserve(check.Records());
  BodyStream read(body);
  PageEvents make(read, replaceBadBytes, notUtf8, &page, check.DataKeys());
  // The same body read the same way again: it parses again.
  if (!nlohmann::json::sax_parse(read.begin(), BodyStream::end(), &make)) return std::nullopt;
  return page;
}

}  // namespace

std::vector<CloudReply::PageRecord> CloudReply::ReadPage(const QByteArray& body) {
  // Read as the JSON kit reads, which hands over the definitions as the UTF-8 they are stored in
  // (Qt's reader makes UTF-16 of them, and slowly where they hold escapes). The kit, like Qt's
  // reader, refuses a page with bytes that are not UTF-8: where they stand in the texts of some
  // records, the page is read with U+FFFD in their place and those records answer for them
  // (ReadPageRecord). A page the kit still refuses (a lone surrogate escape in some record) is read
  // by Qt's reader, which replaces that: such a record fails alone, not its page.
  const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
  const std::optional<RecordBadBytes> bad = FindRecordBadBytes(bytes);
  const NotUtf8Members none;
  if (std::optional<std::vector<PageRecord>> page =
          ReadPageInPlace(bytes, bad.has_value(), bad ? bad->members : none))
    return std::move(*page);
  if (!bad) return ReadPageWithQt(body, none);
  std::optional<ReplyMadeUtf8> made = MadeUtf8(body);
  if (!RW_ASSERT_MSG(made, "a body whose bad bytes were found is made UTF-8")) throw XCloudDB();
  return ReadPageWithQt(TakeText(*made), made->members);
}

}  // namespace kel
