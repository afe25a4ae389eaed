// The replies of a cloud server as the synchronisation reads them.
#include "library/CloudReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <unordered_set>

#include "base/sys/ClassID.h"
#include "library/CloudReplyText.h"
#include "library/CloudUploadAnswer.h"
#include "library/QtJsonRules.h"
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

// The keys of the texts that make a record's fault when they hold bytes that are not UTF-8, as bits
// (bit i for CloudReply::kRecordKeys[i]), and a bit for a record any of whose members held them.
constexpr std::uint32_t kAnyMemberNotUtf8 = 1u << CloudReply::kRecordKeyCount;

std::uint32_t RecordKeyBit(std::string_view key) {
  for (std::size_t i = 0; i < CloudReply::kRecordKeyCount; ++i) {
    if (key == CloudReply::kRecordKeys[i]) return 1u << i;
  }
  return 0;
}

std::uint32_t NotUtf8Bits(const std::set<std::string>& notUtf8) {
  std::uint32_t bits = notUtf8.empty() ? 0 : kAnyMemberNotUtf8;
  for (const std::string& key : notUtf8) bits |= RecordKeyBit(key);
  return bits;
}

// The fault of bytes that are not UTF-8 in the texts `read` (NotUtf8Fault, of the bits).
std::optional<std::string_view> NotUtf8FaultOfBits(std::uint32_t notUtf8, std::span<const char* const> read) {
  for (const char* key : read) {
    if (std::string_view(key) != "Name" && (notUtf8 & RecordKeyBit(key)) != 0) return NotUtf8FaultOf(key);
  }
  return std::nullopt;
}

constexpr std::string_view kMissingText = "a required text is missing";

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

// A reader of a reply that runs out of memory refuses the reply, as the protocol error it is: a
// reply the program cannot hold is no reply it can use. Logged once, here; the cycle then ends as
// for any refused reply.
template <typename Read>
auto RefusedWithoutMemory(const char* what, const QByteArray& body, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  CloudLog(1, std::string("Cloud sync: ") + what + " of " + std::to_string(body.size()) +
                  " bytes could not be read in the memory available; it is refused");
  throw XCloudDB();
}

// ---- Texts read by Qt's rules, where they stand

// Sinks of the letters of a text (qtjson::TextLetters, ReadJsonText): its length in UTF-8 bytes;
// the text appended as UTF-8.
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

// The text as Qt's reader makes it and QString::toStdString writes it, sized once.
std::string QtTextUtf8(std::string_view raw, bool replaceBadBytes) {
  Utf8Length length;
  qtjson::TextLetters(raw, replaceBadBytes, length);
  std::string text;
  text.reserve(length.bytes);
  Utf8Text sink{text};
  qtjson::TextLetters(raw, replaceBadBytes, sink);
  return text;
}

// The text's units as Qt's reader makes them (up to the first NUL with `toNul`), sized once.
std::u16string QtTextUnits(std::string_view raw, bool replaceBadBytes, bool toNul = false) {
  std::size_t length = 0;
  bool ended = false;
  qtjson::TextUnits(raw, replaceBadBytes, [&](char16_t unit) {
    ended = ended || (toNul && unit == 0);
    if (!ended) ++length;
  });
  std::u16string units;
  units.reserve(length);
  qtjson::TextUnits(raw, replaceBadBytes, [&](char16_t unit) {
    if (units.size() < length) units.push_back(unit);
  });
  return units;
}

// The text as KEP::ToKepString makes Qt's text: its units up to the first NUL.
KEP::String QtTextKep(std::string_view raw, bool replaceBadBytes) {
  const std::u16string units = QtTextUnits(raw, replaceBadBytes, true);
  return KEP::String(units.data(), static_cast<int>(units.size()));
}

// Runs a reader of Qt's rules over the body as it stands, or, where Qt's reader refuses it and only
// bytes that are not UTF-8 in the texts of its records are why, over the body as if made UTF-8
// (MakeRecordTextsUtf8), as the readers of Qt's tree read it. `make` makes a fresh reader for each
// reading; false when both refuse the body.
template <typename Events, typename Make>
bool ReadAsQt(std::string_view body, Make make, Events& events) {
  events = make(false);
  if (qtjson::Parse(body, false, events)) return true;
  if (!CountRecordBadBytes(body)) return false;
  events = make(true);
  return qtjson::Parse(body, true, events);
}

std::string_view Bytes(const QByteArray& body) {
  return std::string_view(body.constData(), static_cast<std::size_t>(body.size()));
}

// ---- The records of a reply's "data"

// What the readers of pages of records (manufacturer and fixture-class pages, fixture pages) share
// in following the events of a reply: how deep the reading stands, which member of the reply is
// named "data" (the reader decides, by its rules, at each key of the reply: DataKey), whether the
// last such member holds an array (the later of two members of one name counts), and where each
// element of that array and each record it holds start and end. A first pass counts the "data"
// members; a second, which makes records (`making`), makes those of the last one (`wantedData`,
// DataKeys of the first pass).
// The reader (Reader, derived from it) is told, as its events come:
//   void DataArray();                 a "data" array starts
//   bool Element(bool opensObject);   an element of a "data" array starts: true when it is an
//                                     object whose record the reader reads
//   void MemberValue();               the value of a member of a record being read starts
//   void RecordEnd();                 the object of a record being read ends
template <typename Reader>
class DataRecords {
 public:
  std::size_t DataKeys() const { return mDataKeys; }
  // Whether the reply's last "data" holds an array.
  bool HasRecords() const { return mDataKeys > 0 && mLastDataIsArray; }

 protected:
  DataRecords(bool making, std::size_t wantedData) : mMaking(making), mWantedData(wantedData) {}

  std::size_t Depth() const { return mDepth; }
  // Within the object of a record being read, and within the array "data" whose records are made.
  bool InRecord() const { return mInRecord; }
  bool Building() const { return mBuilding; }

  // A key of the reply's own object; whether it names "data".
  void DataKey(bool isData) {
    mMemberIsData = isData;
    if (isData) ++mDataKeys;
  }

  // A value starts where the reading stands (`opensObject`: the value is an object).
  void StartValue(bool opensObject) {
    if (mDepth == 1 && mMemberIsData) mLastDataIsArray = false;
    if (mDepth == 2 && mInData) {
      mInRecord = Self().Element(opensObject);
    } else if (mDepth == 3 && mInRecord) {
      Self().MemberValue();
    }
  }

  // An object or array starts.
  void Open(bool object) {
    StartValue(object);
    if (mDepth == 1 && mMemberIsData && !object) {
      mLastDataIsArray = true;
      mInData = true;
      mBuilding = mMaking && mDataKeys == mWantedData;
      Self().DataArray();
    }
    ++mDepth;
  }

  // An object or array ends.
  void Close() {
    --mDepth;
    if (mDepth == 2 && mInRecord) {
      mInRecord = false;
      Self().RecordEnd();
    } else if (mDepth == 1 && mInData) {
      mInData = false;
      mBuilding = false;
    }
  }

 private:
  Reader& Self() { return static_cast<Reader&>(*this); }

  bool mMaking;
  std::size_t mWantedData;
  std::size_t mDepth = 0;
  bool mMemberIsData = false;
  std::size_t mDataKeys = 0;
  bool mLastDataIsArray = false;
  bool mInData = false;
  bool mBuilding = false;
  bool mInRecord = false;
};

// ---- Manufacturer and fixture-class pages

// The events of a manufacturer or fixture-class page (Qt's rules: the later of two members of one
// name counts). A first pass (no page given) counts the elements of the reply's last "data" and
// finds whether it is an array; the second makes the records of that array up to the first element
// that is no record.
class IdNameEvents : public DataRecords<IdNameEvents> {
 public:
  IdNameEvents() : DataRecords(false, 0) {}
  IdNameEvents(bool replaceBadBytes, std::vector<CloudReply::IdNameRecord>* page, std::size_t dataKeys,
               std::size_t records)
      : DataRecords(page != nullptr, dataKeys), mReplace(replaceBadBytes), mPage(page), mWantedRecords(records) {}

  std::size_t Elements() const { return mElements; }
  // Of the first pass: how many records the second makes (to the first element that is no record).
  std::size_t Records() const { return mRecordsToMake; }
  bool EndsAtNoRecord() const { return mEndsAtNoRecord; }

  bool StartObject() { return Opened(true); }
  bool StartArray() { return Opened(false); }
  bool EndObject() { return Closed(); }
  bool EndArray() { return Closed(); }
  bool Scalar(char) {
    StartValue(false);
    return true;
  }
  bool Key(std::string_view raw, bool notUtf8) {
    if (Depth() == 1) {
      DataKey(qtjson::KeyIs(raw, mReplace, u"data"));
    } else if (Depth() == 3 && InRecord()) {
      mMember = qtjson::KeyIs(raw, mReplace, u"ID")     ? kId
                : qtjson::KeyIs(raw, mReplace, u"Name") ? kName
                                                        : kOther;
      if (notUtf8) mNotUtf8 |= kAnyMemberNotUtf8;
    } else if (Depth() > 3 && InRecord() && notUtf8) {
      MarkNotUtf8();
    }
    return true;
  }
  bool Text(std::string_view raw, bool notUtf8) {
    StartValue(false);
    if (!InRecord() || Depth() < 3) return true;
    if (notUtf8) MarkNotUtf8();
    if (Depth() == 3 && mMember != kOther) mTexts[mMember] = qtjson::AsQtValue(raw);
    return true;
  }

  // Told by DataRecords.
  void DataArray() {
    mElements = 0;
    mStopped = false;
    mRecordsToMake = 0;
    mEndsAtNoRecord = false;
  }
  bool Element(bool opensObject) {
    ++mElements;
    if (mStopped) return false;
    if (!opensObject) {
      Stop();
      return false;
    }
    mTexts[kId].reset();
    mTexts[kName].reset();
    mNotUtf8 = 0;
    mMember = kOther;
    return true;
  }
  void MemberValue() {
    if (mMember != kOther) mTexts[mMember].reset();
  }
  void RecordEnd() { Made(Record()); }

 private:
  enum Member { kId, kName, kOther };

  bool Opened(bool object) {
    Open(object);
    return true;
  }
  bool Closed() {
    Close();
    return true;
  }

  // Bytes that are not UTF-8 within the member being read.
  void MarkNotUtf8() { mNotUtf8 |= kAnyMemberNotUtf8 | (mMember == kId ? 1u : mMember == kName ? 2u : 0u); }

  // The record of the object just read; throws nothing: a record without its texts and no bytes
  // that are not UTF-8 in it is no record.
  std::optional<CloudReply::IdNameRecord> Record() const {
    static const char* const kRead[] = {"ID", "Name"};
    CloudReply::IdNameRecord record;
    const std::uint32_t bits = (mNotUtf8 & kAnyMemberNotUtf8) | ((mNotUtf8 & 1u) != 0 ? RecordKeyBit("ID") : 0) |
                               ((mNotUtf8 & 2u) != 0 ? RecordKeyBit("Name") : 0);
    if (mTexts[kId]) record.idText = QtTextUtf8(*mTexts[kId], mReplace);
    if (const std::optional<std::string_view> fault = NotUtf8FaultOfBits(bits, kRead)) {
      record.fault = *fault;
      return record;
    }
    if (!mTexts[kId] || !mTexts[kName]) {
      if (bits == 0) return std::nullopt;
      // The bytes spoilt a key: the record answers for them alone.
      record.fault = kMissingText;
      return record;
    }
    record.id = AtoiText(record.idText);
    record.name = QtTextKep(*mTexts[kName], mReplace);
    record.nameNotUtf8 = (mNotUtf8 & 2u) != 0;
    return record;
  }

  void Stop() {
    mStopped = true;
    if (Building() && mPage->size() < mWantedRecords) mPage->emplace_back();
    mEndsAtNoRecord = true;
    ++mRecordsToMake;
  }

  void Made(std::optional<CloudReply::IdNameRecord> record) {
    if (mStopped) return;
    if (!record) {
      Stop();
      return;
    }
    ++mRecordsToMake;
    if (Building() && mPage->size() < mWantedRecords) mPage->push_back(std::move(*record));
  }

  bool mReplace = false;
  std::vector<CloudReply::IdNameRecord>* mPage = nullptr;
  std::size_t mWantedRecords = 0;
  std::size_t mElements = 0;
  bool mStopped = false;
  std::size_t mRecordsToMake = 0;
  bool mEndsAtNoRecord = false;
  Member mMember = kOther;
  std::uint32_t mNotUtf8 = 0;
  std::optional<std::string_view> mTexts[2];
};

// ---- The word "ERROR"

// The events of the check for the word "ERROR" outside the records (HoldsErrorOutsideRecords of
// Qt's tree, where it stands): a value "counts" when the word stands in it where it says that the
// reply failed. An object's members whose key comes again later in it are dropped, as Qt's reader
// drops them (the later counts): the members whose values count are kept by their keys until the
// object ends, and a later member of the same key takes their place. Keys are kept as where they
// stand in the body, so the check holds at most a few words for each such member.
class ErrorWordEvents {
 public:
  ErrorWordEvents() = default;
  ErrorWordEvents(std::string_view body, bool replaceBadBytes) : mBody(body), mReplace(replaceBadBytes) {}

  bool Found() const { return mFound; }
  bool TopIsObject() const { return mTopIsObject; }

  bool StartObject() {
    Open(true);
    return true;
  }
  bool StartArray() {
    Open(false);
    return true;
  }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }
  bool Scalar(char) {
    Value(false);
    return true;
  }
  bool Key(std::string_view raw, bool) {
    Level& object = mLevels.back();
    // A later member of a key drops the earlier one.
    object.keys->erase(KeyAt(raw));
    object.key = raw;
    // The tree's check reads the key back from the object (without a leading byte-order mark).
    object.keyIsData = mLevels.size() == 1 && qtjson::KeyIs(qtjson::AsQtValue(raw), mReplace, u"data");
    // A key always counts: it stands whatever Qt keeps of its member.
    if (qtjson::HoldsErrorWord(raw, mReplace)) Count(true, true);
    return !mFound;
  }
  bool Text(std::string_view raw, bool) {
    const bool recordText = mLevels.size() == 3 && mLevels[2].object && mLevels[1].dataRecords;
    Value(!recordText && qtjson::HoldsErrorWord(raw, mReplace));
    return !mFound;
  }

 private:
  // A key as where it stands in the body (its raw bytes' place and length, which a reply within
  // its bound fits), compared and hashed as Qt's reader reads it.
  struct RawKey {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
  };
  RawKey KeyAt(std::string_view raw) const {
    return RawKey{static_cast<std::uint32_t>(raw.data() - mBody.data()), static_cast<std::uint32_t>(raw.size())};
  }
  std::string_view Raw(const RawKey& key) const { return mBody.substr(key.at, key.length); }
  struct KeyHash {
    const ErrorWordEvents* events;
    std::size_t operator()(const RawKey& key) const {
      std::size_t hash = 1469598103934665603ull;
      qtjson::TextUnits(events->Raw(key), events->mReplace,
                        [&](char16_t unit) { hash = (hash ^ unit) * 1099511628211ull; });
      return hash;
    }
  };
  struct KeyEqual {
    const ErrorWordEvents* events;
    bool operator()(const RawKey& a, const RawKey& b) const {
      if (events->Raw(a) == events->Raw(b)) return true;
      return QtTextUnits(events->Raw(a), events->mReplace) == QtTextUnits(events->Raw(b), events->mReplace);
    }
  };
  using Keys = std::unordered_set<RawKey, KeyHash, KeyEqual>;

  // An open object or array.
  struct Level {
    bool object = false;
    // Of an object: the key of the member being read, whether the reply's "data" is that member,
    // and the keys of its members so far whose values count.
    std::string_view key;
    bool keyIsData = false;
    std::unique_ptr<Keys> keys;
    // Of an array: whether its elements are the records of "data" (and so their texts do not
    // count); whether an element counted.
    bool dataRecords = false;
    bool counts = false;
  };

  void Open(bool object) {
    const bool dataArray = !object && mLevels.size() == 1 && mLevels[0].keyIsData;
    if (mLevels.empty()) mTopIsObject = object;
    Level level;
    level.object = object;
    level.dataRecords = dataArray;
    if (object) level.keys = std::make_unique<Keys>(0, KeyHash{this}, KeyEqual{this});
    mLevels.push_back(std::move(level));
  }

  bool Close() {
    Level level = std::move(mLevels.back());
    mLevels.pop_back();
    const bool counts = level.object ? !level.keys->empty() || level.counts : level.counts;
    if (mLevels.empty()) {
      mFound = mFound || counts;
    } else {
      Value(counts);
    }
    return !mFound;
  }

  // A value ends in the container on top; whether it counts. `key`: a key of the object on top.
  void Value(bool counts) { Count(counts, false); }
  void Count(bool counts, bool key) {
    if (!counts) return;
    if (mLevels.empty()) {
      mFound = true;
      return;
    }
    Level& level = mLevels.back();
    if (!level.object || key) {
      level.counts = true;
    } else {
      level.keys->insert(KeyAt(level.key));
    }
    // The reply's own object ends nowhere but at the body's end: a key there that counts, and no
    // later member can drop, settles it at once.
    if (mLevels.size() == 1 && (key || !level.object)) mFound = true;
  }

  std::string_view mBody;
  bool mReplace = false;
  std::vector<Level> mLevels;
  bool mTopIsObject = false;
  bool mFound = false;
};

// Whether "ERROR" in a reply that carries records in "data" refuses it: anywhere in a body that is
// not a JSON object (that Qt's reader cannot read); in a key; in any member of the reply but "data";
// in "data" anywhere but the text values of its records, which are the words of fixtures,
// manufacturers and classes (a model called "TERROR 300", a note in a definition) and so cannot say
// that the reply failed. Where a member's key comes twice in an object, the later counts.
bool HoldsErrorOutsideRecords(const QByteArray& body) {
  if (!body.contains("ERROR")) return false;
  const std::string_view bytes = Bytes(body);
  ErrorWordEvents events;
  const bool read = ReadAsQt(
      bytes, [bytes](bool replace) { return ErrorWordEvents(bytes, replace); }, events);
  if (!read || !events.TopIsObject()) return true;
  return events.Found();
}

}  // namespace

CloudReply::IdNamePage::IdNamePage(const QByteArray& body) {
  RefusedWithoutMemory("a manufacturer or fixture-class page", body, [&] {
    const std::string_view bytes = Bytes(body);
    IdNameEvents check;
    bool replace = false;
    const bool read = ReadAsQt(
        bytes,
        [&replace](bool replaceBadBytes) {
          replace = replaceBadBytes;
          return IdNameEvents();
        },
        check);
    if (!read || !check.HasRecords()) throw XCloudDB();
    mRecords.reserve(check.Records());
    IdNameEvents make(replace, &mRecords, check.DataKeys(), check.Records());
    // The same body read the same way again: it parses again.
    if (!qtjson::Parse(bytes, replace, make)) throw XCloudDB();
    mElements = static_cast<qsizetype>(check.Elements());
    mEndsAtNoRecord = check.EndsAtNoRecord();
    return true;
  });
}

CloudReply::IdNameRecord CloudReply::IdNamePage::Read(qsizetype i) const {
  const auto index = static_cast<std::size_t>(i);
  if (i < 0 || index >= mRecords.size() || (mEndsAtNoRecord && index + 1 == mRecords.size())) throw XCloudDB();
  return mRecords[index];
}

std::vector<CloudReply::IdNameRecord> CloudReply::ReadIdNamePage(const QByteArray& body) {
  IdNamePage page(body);
  // Reading every element would stop at one that is no record, which the page ends with.
  if (page.mEndsAtNoRecord) throw XCloudDB();
  return std::move(page.mRecords);
}

QString CloudReply::ReadVersionReply(const QByteArray& body) {
  if (body.contains("ERROR")) throw XCloudDB();
  return RefusedWithoutMemory("a version reply", body, [&] {
    static constexpr std::u16string_view kNames[] = {u"success", u"version"};
    TopMember members[std::size(kNames)];
    if (!ReadTopMembers(Bytes(body), kNames, members, std::size(kNames))) throw XCloudDB();
    if (members[0].kind != TopMember::kTrue || members[1].kind != TopMember::kText) throw XCloudDB();
    const std::u16string units = QtTextUnits(members[1].raw, false);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<int>(units.size()));
  });
}

void CloudReply::CheckErrorWord(const QByteArray& body) {
  if (RefusedWithoutMemory("a reply", body, [&] { return HoldsErrorOutsideRecords(body); })) throw XCloudDB();
}

std::string CloudReply::PageRecord::Label() const {
  if (kind == kMalformed) return std::string();
  return "Fixture \"" + manufacturerText + ", " +
         (nameWithNul.empty() ? KEP::ToUtf8String(fixture.record.name) : nameWithNul);
}

CloudReply::PageRecord CloudReply::ReadPageRecord(RecordTexts&& texts, const std::set<std::string>& notUtf8) {
  return ReadPageRecord(std::move(texts), NotUtf8Bits(notUtf8));
}

CloudReply::PageRecord CloudReply::ReadPageRecord(RecordTexts&& texts, std::uint32_t notUtf8) {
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
  const std::optional<std::string_view> notUtf8Fault =
      NotUtf8FaultOfBits(notUtf8, deletion ? readBy.first(kReadByADeletion) : readBy);
  // A mark out of range (or not a number) would be stored clamped or cut: the record is malformed.
  // So is one that names no fixture: an id that is not a positive number, a GUID that is none.
  if (!present) {
    read.fault = kMissingText;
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
    // Made from the text where it stands; the whole name beside it when it holds a NUL.
    row.name = std::move(*texts.name);
    if (texts.texts[kName]) read.nameWithNul = std::move(*texts.texts[kName]);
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
  read.nameNotUtf8 = (notUtf8 & RecordKeyBit("Name")) != 0;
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

// Sinks of ReadJsonText and qtjson::TextLetters: the text's length in UTF-8 bytes; the text
// appended as UTF-8; its length in UTF-16 units and where its first NUL stands (a NUL escaped, or
// one of Qt's rules, which take a raw NUL byte); the text written as UTF-16 up to a given end.

struct Utf16Length {
  std::size_t units = 0;
  // The units before the first NUL, when it holds one.
  std::optional<std::size_t> beforeNul;
  void Run(std::string_view run) {
    // One unit a sequence, two for one of four bytes (beyond the first plane).
    for (const char c : run) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == 0 && !beforeNul) beforeNul = units;
      if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
  }
  void Letter(char32_t letter) {
    if (letter == 0 && !beforeNul) beforeNul = units;
    units += letter >= 0x10000 ? 2 : 1;
  }
};

struct Utf16Text {
  char16_t* out;
  // Past the last unit written: the units from there on are left out.
  const char16_t* end;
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
    if (out == end) return;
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
  // Whether that text holds bytes that are not UTF-8 (only such a text is given as "" for them).
  bool TakenTextNotUtf8() const { return mTakenNotUtf8; }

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
    mTakenNotUtf8 = mTaken && notUtf8;
    mWhere = mTaken ? Where::kAtTakenTextsEnd : Where::kInText;
  }

  std::string_view mBody;
  std::size_t mAt = 0;
  Where mWhere = Where::kBetweenTexts;
  // The text started last: its first byte and its closing quote, and whether it was taken.
  std::size_t mTextStart = 0;
  std::size_t mTextEnd = 0;
  bool mTaken = false;
  bool mTakenNotUtf8 = false;
};

// The rules a fixture page is read by: the JSON kit's (nlohmann-json's reader, its depth bound),
// or, for a page the kit refuses, Qt's reader's (qtjson::Parser).
enum class Rules { kKit, kQt };

// The events of a reader over a fixture page (the later of two members of one name counts). A
// first pass (no page given) checks the body and counts the elements of the reply's last "data"
// when that is an array; the second makes their records into the page, each record as soon as its
// object ends. The records answer for the bytes that are not UTF-8 in their own members, which the
// reader finds (the texts given in place and found to hold them).
class PageEvents : public DataRecords<PageEvents> {
 public:
  using Json = nlohmann::json;

  // `stream`: of the kit's reader, the body as it is given it. `replaceBadBytes`: the bytes that
  // are not UTF-8 in texts of the records, read as U+FFFD. `dataKeys`: of the second pass, how
  // many "data" members the reply has (DataKeys of the first).
  PageEvents(Rules rules, BodyStream* stream, bool replaceBadBytes, CloudReply::FixturePage* page = nullptr,
             std::size_t dataKeys = 0)
      : DataRecords(page != nullptr, dataKeys),
        mRules(rules),
        mStream(stream),
        mReplace(replaceBadBytes),
        mPage(page) {}

  // nlohmann-json's events.
  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(Json::number_integer_t) { return Scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return Scalar(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(); }
  bool binary(Json::binary_t&) { return false; }  // not in JSON text
  bool start_object(std::size_t) { return Opened(true); }
  bool start_array(std::size_t) { return Opened(false); }
  bool end_object() { return Closed(); }
  bool end_array() { return Closed(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  bool key(Json::string_t& lexed) {
    return KeyText(mStream->TakenText(), mStream->TakenTextNotUtf8(), lexed);
  }
  bool string(Json::string_t& lexed) {
    return ValueText(mStream->TakenText(), mStream->TakenTextNotUtf8(), lexed);
  }

  // qtjson::Parser's events: every text is given where it stands.
  bool StartObject() { return Opened(true); }
  bool StartArray() { return Opened(false); }
  bool EndObject() { return Closed(); }
  bool EndArray() { return Closed(); }
  bool Scalar(char) { return Scalar(); }
  bool Key(std::string_view raw, bool notUtf8) {
    std::string none;
    return KeyText(raw, notUtf8, none);
  }
  bool Text(std::string_view raw, bool notUtf8) {
    std::string none;
    return ValueText(raw, notUtf8, none);
  }

 private:
  static constexpr std::size_t kNameKey = CloudReply::kRecordKeyCount - 1;
  static_assert(std::string_view(CloudReply::kRecordKeys[kNameKey]) == "Name");

  // A text within a record that holds bytes that are not UTF-8: its member answers for them.
  void MarkNotUtf8(bool notUtf8) {
    if (!notUtf8 || !InRecord() || Depth() < 3) return;
    mNotUtf8 |= kAnyMemberNotUtf8;
    if (mKey < CloudReply::kRecordKeyCount) mNotUtf8 |= 1u << mKey;
  }

  // A key: `raw` when given in place, else as the reader read it.
  bool KeyText(std::optional<std::string_view> raw, bool notUtf8, const std::string& lexed) {
    const bool read = Depth() == 1 || (Depth() == 3 && InRecord());
    std::string taken;
    if (raw && (read || mPage == nullptr)) {
      if (!ReadUtf8(*raw, taken)) return false;
    }
    const std::string& text = raw ? taken : lexed;
    if (Depth() == 1) {
      DataKey(text == "data");
    } else if (Depth() == 3 && InRecord()) {
      const auto* const found =
          std::find_if(std::begin(CloudReply::kRecordKeys), std::end(CloudReply::kRecordKeys),
                       [&text](const char* key) { return text == key; });
      mKey = static_cast<std::size_t>(found - std::begin(CloudReply::kRecordKeys));
    }
    MarkNotUtf8(notUtf8);
    return true;
  }

  bool ValueText(std::optional<std::string_view> raw, bool notUtf8, const std::string& lexed) {
    if (!Value(false)) return false;
    if (raw && mRules == Rules::kQt) raw = qtjson::AsQtValue(*raw);
    MarkNotUtf8(notUtf8);
    if (!(Depth() == 3 && InRecord() && mKey < CloudReply::kRecordKeyCount)) {
      // A text no record is read by: checked in the first pass only (by the kit's rules; Qt's
      // reader checked it already).
      std::string unused;
      return !raw || mPage != nullptr || mRules == Rules::kQt || ReadUtf8(*raw, unused, false);
    }
    CloudReply::RecordTexts& texts = mTexts;
    std::optional<std::string>& text = texts.texts[mKey];
    if (!raw) {
      text = lexed;
      return true;
    }
    if (mPage == nullptr && mRules == Rules::kQt) {
      // The first pass of Qt's rules makes nothing: the parser checked the text.
      text.emplace();
      return true;
    }
    if (mKey == kNameKey) return ReadName(*raw, texts);
    text.emplace();
    return ReadUtf8(*raw, *text);
  }

  // The text read in place by the rules, into a sink.
  template <typename Sink>
  bool ReadText(std::string_view raw, Sink& sink) const {
    return mRules == Rules::kKit ? ReadJsonText(raw, mReplace, sink) : qtjson::TextLetters(raw, mReplace, sink);
  }

  // The text read in place as UTF-8 into `out` (sized once), or only checked when not `keep`.
  bool ReadUtf8(std::string_view raw, std::string& out, bool keep = true) const {
    Utf8Length length;
    if (!ReadText(raw, length)) return false;
    if (!keep) return true;
    out.clear();
    out.reserve(length.bytes);
    Utf8Text text{out};
    return ReadText(raw, text);
  }

  // A name read in place, made UTF-16 at once (a long name of bytes that are not UTF-8 is some three
  // times longer in UTF-8): the name stored stops at a NUL, and a name holding one is kept whole
  // as UTF-8 too, for the failure lines (texts[kNameKey]). The UTF-16 is made first, so that the
  // name is never held in more than these two forms and one passing copy.
  bool ReadName(std::string_view raw, CloudReply::RecordTexts& texts) const {
    Utf16Length length;
    if (!ReadText(raw, length)) return false;
    {
      std::u16string units(length.beforeNul.value_or(length.units), u'\0');
      Utf16Text text{units.data(), units.data() + units.size()};
      ReadText(raw, text);
      texts.name.emplace(units.data(), static_cast<int>(units.size()));
    }
    std::optional<std::string>& whole = texts.texts[kNameKey];
    whole.reset();
    if (!length.beforeNul) return true;
    whole.emplace();
    return ReadUtf8(raw, *whole);
  }

  // A value other than a text's.
  bool Scalar() { return Value(false); }

  // The texts of the record before, dropped for the next one. Each is reset where it stands: a page
  // of many small records would otherwise build, move and destroy a whole RecordTexts per element.
  void ClearTexts() {
    for (std::optional<std::string>& text : mTexts.texts) text.reset();
    mTexts.name.reset();
  }

  // A value starts (`opensObject`: an object): at the top, only an object is a reply.
  bool Value(bool opensObject) {
    if (Depth() == 0) return opensObject;
    StartValue(opensObject);
    return true;
  }

  bool Opened(bool object) {
    if (mRules == Rules::kKit && Depth() >= static_cast<std::size_t>(jsonxx::kMaxParseDepth)) return false;
    if (Depth() == 0 && !object) return false;
    Open(object);
    return true;
  }

  bool Closed() {
    Close();
    return true;
  }

 public:
  // Told by DataRecords: an element of "data" is a record (malformed unless an object); a member
  // of a record that is no text leaves the record without a text of that name.
  void DataArray() {}
  bool Element(bool opensObject) {
    if (!Building()) return false;
    if (!opensObject) {
      mPage->AddWithoutTexts();
      return false;
    }
    ClearTexts();
    mNotUtf8 = 0;
    mKey = CloudReply::kRecordKeyCount;
    return true;
  }
  void MemberValue() {
    if (mKey == CloudReply::kRecordKeyCount) return;
    mTexts.texts[mKey].reset();
    if (mKey == kNameKey) mTexts.name.reset();
  }
  void RecordEnd() {
    // ReadPageRecord takes the texts it keeps out of mTexts, which the next record clears.
    const bool noTexts = !mTexts.name && std::none_of(mTexts.texts.begin(), mTexts.texts.end(),
                                                      [](const auto& text) { return text.has_value(); });
    // Bytes that are not UTF-8 only matter in texts a record is read by.
    if (noTexts) {
      mPage->AddWithoutTexts();
    } else {
      mPage->Add(CloudReply::ReadPageRecord(std::move(mTexts), mNotUtf8));
    }
  }

 private:
  const Rules mRules;
  BodyStream* const mStream;
  const bool mReplace;
  CloudReply::FixturePage* const mPage;
  // Of a record being made: its texts so far, the members that held bytes that are not UTF-8
  // (bits of kRecordKeys and kAnyMemberNotUtf8), the key of its member being read
  // (kRecordKeyCount for one no record is read by).
  CloudReply::RecordTexts mTexts;
  std::uint32_t mNotUtf8 = 0;
  std::size_t mKey = CloudReply::kRecordKeyCount;
};

// The page read where it stands by the rules, or nothing when a reader of those rules would refuse
// the body (made UTF-8 as `replaceBadBytes` says). Throws XCloudDB when the reply has no array
// "data".
std::optional<CloudReply::FixturePage> ReadPageInPlace(std::string_view body, Rules rules, bool replaceBadBytes) {
  const auto parse = [&](PageEvents& events, BodyStream& stream) {
    if (rules == Rules::kQt) return qtjson::Parse(body, replaceBadBytes, events);
    return nlohmann::json::sax_parse(stream.begin(), BodyStream::end(), &events);
  };
  BodyStream checked(body);
  PageEvents check(rules, &checked, replaceBadBytes);
  if (!parse(check, checked)) return std::nullopt;
  if (!check.HasRecords()) throw XCloudDB();
  CloudReply::FixturePage page;
  BodyStream read(body);
  PageEvents make(rules, &read, replaceBadBytes, &page, check.DataKeys());
  // The same body read the same way again: it parses again.
  if (!parse(make, read)) return std::nullopt;
  return page;
}

}  // namespace

CloudReply::FixturePage CloudReply::ReadPage(const QByteArray& body) {
  // Read as the JSON kit reads, which hands over the definitions as the UTF-8 they are stored in
  // (Qt's reader makes UTF-16 of them, and slowly where they hold escapes). The kit, like Qt's
  // reader, refuses a page with bytes that are not UTF-8: where they stand in the texts of some
  // records, the page is read with U+FFFD in their place and those records answer for them
  // (ReadPageRecord). A page the kit still refuses (a lone surrogate escape in some record) is read
  // by Qt's rules, which replace that: such a record fails alone, not its page.
  return RefusedWithoutMemory("a fixture page", body, [&] {
    const std::string_view bytes = Bytes(body);
    const bool replace = CountRecordBadBytes(bytes).has_value();
    if (std::optional<FixturePage> page = ReadPageInPlace(bytes, Rules::kKit, replace)) return std::move(*page);
    if (std::optional<FixturePage> page = ReadPageInPlace(bytes, Rules::kQt, replace)) return std::move(*page);
    throw XCloudDB();
  });
}

void CloudReply::FixturePage::Add(PageRecord record) {
  ++mElements;
  if (record.kind == PageRecord::kMalformed && JoinsRun()) {
    PageEntry& run = mEntries.back();
    ++run.count;
    if (record.modVersion && (!run.hasMark || *record.modVersion > run.mark)) {
      run.hasMark = true;
      run.mark = *record.modVersion;
    }
    return;
  }
  PageEntry& entry = mEntries.emplace_back();
  entry.kind = record.kind;
  if (record.kind == PageRecord::kMalformed) {
    entry.hasMark = record.modVersion.has_value();
    entry.mark = record.modVersion.value_or(0);
    // Every fault is a text of the program's own (a literal), ended by a NUL.
    entry.fault = record.fault.empty() ? "" : record.fault.data();
    entry.text = std::move(record.idText);
    return;
  }
  LocalFixtureRecord& row = record.fixture.record;
  entry.id = row.id;
  entry.hasMark = true;
  entry.mark = row.modVersion;
  entry.manufacturerId = row.manufacturerId;
  entry.manufacturerKnown = record.manufacturerKnown;
  entry.nameNotUtf8 = record.nameNotUtf8;
  entry.text = std::move(record.manufacturerText);
  if (!record.nameWithNul.empty()) {
    // Sized once, and the record's copy let go at once: a long name is held in one more form only.
    entry.nameWithNulLength = static_cast<std::uint32_t>(record.nameWithNul.size());
    entry.text.reserve(entry.text.size() + 2 + record.nameWithNul.size());
    entry.text.append(", ").append(record.nameWithNul);
    std::string().swap(record.nameWithNul);
  }
  if (record.kind == PageRecord::kDeletion) {
    entry.name = std::move(row.name);
    return;
  }
  entry.fixture = std::make_unique<PreparedFixture>(std::move(record.fixture));
}

bool CloudReply::FixturePage::JoinsRun() const {
  return mEntries.size() >= kEntriesApart && mEntries.back().kind == PageRecord::kMalformed;
}

void CloudReply::FixturePage::AddWithoutTexts() {
  if (JoinsRun()) {
    ++mEntries.back().count;
    ++mElements;
    return;
  }
  Add(ReadPageRecord({}, std::uint32_t{0}));
}

std::string CloudReply::PageEntry::Label() const {
  if (kind == PageRecord::kMalformed) return std::string();
  if (nameWithNulLength != 0) return "Fixture \"" + text;
  return "Fixture \"" + text + ", " + KEP::ToUtf8String(fixture ? fixture->record.name : name);
}

CloudReply::PageRecord CloudReply::FixturePage::RecordOf(const PageEntry& entry) {
  PageRecord record;
  record.kind = entry.kind;
  if (entry.kind == PageRecord::kMalformed) {
    record.idText = entry.text;
    record.fault = entry.fault;
    if (entry.hasMark) record.modVersion = entry.mark;
    return record;
  }
  record.manufacturerKnown = entry.manufacturerKnown;
  record.nameNotUtf8 = entry.nameNotUtf8;
  if (entry.fixture) {
    record.fixture = *entry.fixture;
  } else {
    record.fixture.record.id = entry.id;
    record.fixture.record.modVersion = entry.mark;
    record.fixture.record.manufacturerId = entry.manufacturerId;
    record.fixture.record.name = entry.name;
  }
  if (entry.nameWithNulLength != 0) {
    record.nameWithNul = entry.text.substr(entry.text.size() - entry.nameWithNulLength);
    record.manufacturerText = entry.text.substr(0, entry.text.size() - entry.nameWithNulLength - 2);
  } else {
    record.manufacturerText = entry.text;
  }
  return record;
}

std::vector<CloudReply::PageRecord> CloudReply::FixturePage::Records() const {
  std::vector<PageRecord> records;
  records.reserve(mEntries.size());
  for (const PageEntry& entry : mEntries) records.push_back(RecordOf(entry));
  return records;
}

}  // namespace kel
