// The JSON kit on nlohmann-json: objects keep their members sorted by name, so they are written
// in name order; numbers that are whole and exactly representable are held as integers so that
// they are written without a fraction. Objects and arrays are handles on shared trees that copy
// on their first write.
#include "platform/jsonxx/Jsonxx.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/container/flat_map.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "platform/Assert.h"

namespace jsonxx {

// Members live in a vector kept sorted by name (bytewise, as std::map<std::string> sorts them): an
// object is one allocation rather than one per member, which makes building, writing and freeing
// large documents much faster than with nlohmann-json's default std::map.
template <typename Key, typename Mapped, typename... Unused>
using SortedMembers = boost::container::flat_map<Key, Mapped, std::less<>>;
using Json = nlohmann::basic_json<SortedMembers>;

namespace detail {

// One tree of values and the number of handles on it. A count of one means that no other handle
// can see the tree, so its single handle may change it in place.
struct Tree {
  explicit Tree(Json value, bool shared = false)
      : refs(shared ? 2 : 1), json(std::move(value)), immortal(shared) {}
  std::atomic<std::size_t> refs;
  Json json;
  // The trees of the empty values are never counted nor freed, and never written: with a count
  // stuck above one, every handle on them copies before writing.
  const bool immortal;
};

namespace {

// The tree every empty object (or array) starts on, shared by all of them without counting, so
// that making, moving and dropping empty values costs no allocation and no atomic operation.
// They are made on first use and never destroyed, so handles in static objects may outlive them
// in no order.
Tree* EmptyTree(NodeRef::Shape shape) {
  static Tree* const emptyObject = new Tree(Json::object(), true);
  static Tree* const emptyArray = new Tree(Json::array(), true);
  return shape == NodeRef::Shape::kArray ? emptyArray : emptyObject;
}

NodeRef::Shape ShapeOf(const void* node) {
  return static_cast<const Json*>(node)->is_array() ? NodeRef::Shape::kArray : NodeRef::Shape::kObject;
}

void Retain(Tree* tree) {
  if (!tree->immortal) tree->refs.fetch_add(1, std::memory_order_relaxed);
}

// The last handle frees the tree; acq_rel orders every use of the tree through other handles
// before its destruction.
void Release(Tree* tree) {
  if (!tree->immortal && tree->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete tree;
}

}  // namespace

NodeRef::NodeRef(Shape shape) noexcept : mTree(EmptyTree(shape)), mNode(&mTree->json) { Retain(mTree); }

NodeRef::NodeRef(const NodeRef& other) noexcept : mTree(other.mTree), mNode(other.mNode) { Retain(mTree); }

NodeRef::NodeRef(NodeRef&& other) noexcept : mTree(other.mTree), mNode(other.mNode) {
  other.mTree = EmptyTree(ShapeOf(mNode));
  other.mNode = &other.mTree->json;
  Retain(other.mTree);
}

NodeRef& NodeRef::operator=(const NodeRef& other) noexcept {
  Retain(other.mTree);
  Release(mTree);
  mTree = other.mTree;
  mNode = other.mNode;
  return *this;
}

NodeRef& NodeRef::operator=(NodeRef&& other) noexcept {
  if (this == &other) return *this;
  Release(mTree);
  mTree = other.mTree;
  mNode = other.mNode;
  other.mTree = EmptyTree(ShapeOf(mNode));
  other.mNode = &other.mTree->json;
  Retain(other.mTree);
  return *this;
}

NodeRef::~NodeRef() { Release(mTree); }

struct Access {
  static const Json& Read(const NodeRef& ref) { return *static_cast<const Json*>(ref.mNode); }

  // True when no other handle can see the tree. The acquire pairs with the release of handles
  // that let go of it, so their reads are done before this handle writes.
  static bool Unique(const NodeRef& ref) { return ref.mTree->refs.load(std::memory_order_acquire) == 1; }

  // The value for writing: a tree that other handles share is left to them, and this handle
  // moves to its own copy of its value first.
  static Json& Write(NodeRef& ref) {
    if (!Unique(ref)) {
      Tree* own = new Tree(Read(ref));
      Release(ref.mTree);
      ref.mTree = own;
      ref.mNode = &own->json;
    }
    return *static_cast<Json*>(ref.mNode);
  }

  // The value, moved out when no other handle can see it and copied otherwise; the handle is left
  // an empty value of its shape.
  static Json Take(NodeRef& ref) {
    const NodeRef::Shape shape = ShapeOf(ref.mNode);
    Json taken = Unique(ref) ? std::move(*static_cast<Json*>(ref.mNode)) : Read(ref);
    ref = NodeRef(shape);
    return taken;
  }

  // A handle on a new tree holding the value.
  static NodeRef Adopt(Json value) {
    Tree* tree = new Tree(std::move(value));
    return NodeRef(tree, &tree->json);
  }

  // A handle on a value inside the owner's tree, sharing it. The tree's values are never
  // const: they are changed only through a handle that is alone on the tree.
  static NodeRef View(const NodeRef& owner, const Json& node) {
    Retain(owner.mTree);
    return NodeRef(owner.mTree, const_cast<Json*>(&node));
  }

  template <typename T>
  static T Make(NodeRef ref) {
    return T(std::move(ref));
  }

  static NodeRef& Ref(Object& o) { return o.mNode; }
  static NodeRef& Ref(Array& a) { return a.mNode; }
  static const Json& Of(const Object& o) { return Read(o.mNode); }
  static const Json& Of(const Array& a) { return Read(a.mNode); }
  static std::optional<std::string>& PendingKey(Object& o) { return o.mPendingKey; }
  static const auto& Held(const Value& v) { return v.mValue; }
  static auto& Held(Value& v) { return v.mValue; }
};

}  // namespace detail

namespace {

using detail::Access;

// A finite number (Value refuses the others); whole ones are held as integers.
Json NumberJson(double number) {
  if (detail::HeldAsInteger(number)) return static_cast<std::int64_t>(number);
  return number;
}

// How each kind is tested, named in messages and converted.
template <typename T>
struct Kind;

template <>
struct Kind<Number> {
  static constexpr const char* kName = "a number";
  static bool Is(const Json& j) { return j.is_number(); }
  static Number From(const detail::NodeRef&, const Json& j) { return j.get<double>(); }
};
template <>
struct Kind<String> {
  static constexpr const char* kName = "a string";
  static bool Is(const Json& j) { return j.is_string(); }
  static String From(const detail::NodeRef&, const Json& j) { return j.get_ref<const std::string&>(); }
};
template <>
struct Kind<Boolean> {
  static constexpr const char* kName = "a boolean";
  static bool Is(const Json& j) { return j.is_boolean(); }
  static Boolean From(const detail::NodeRef&, const Json& j) { return j.get<bool>(); }
};
template <>
struct Kind<Null> {
  static constexpr const char* kName = "null";
  static bool Is(const Json& j) { return j.is_null(); }
  static Null From(const detail::NodeRef&, const Json&) { return Null{}; }
};
template <>
struct Kind<Object> {
  static constexpr const char* kName = "an object";
  static bool Is(const Json& j) { return j.is_object(); }
  // A view sharing the owner's tree: no copy until one side changes.
  static Object From(const detail::NodeRef& owner, const Json& j) {
    return Access::Make<Object>(Access::View(owner, j));
  }
};
template <>
struct Kind<Array> {
  static constexpr const char* kName = "an array";
  static bool Is(const Json& j) { return j.is_array(); }
  static Array From(const detail::NodeRef& owner, const Json& j) {
    return Access::Make<Array>(Access::View(owner, j));
  }
};

// Member names in messages are cut so that a long name cannot flood a report.
std::string QuotedKey(std::string_view key) {
  constexpr std::size_t kMaxShown = 80;
  if (key.size() <= kMaxShown) return "\"" + std::string(key) + "\"";
  return "\"" + std::string(key.substr(0, kMaxShown)) + "...\"";
}

const Json* FindMember(const Json& object, const std::string& key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* FindElement(const Json& array, std::size_t index) {
  return index < array.size() ? &array[index] : nullptr;
}

// Offset of the bracket that opens a level deeper than kMaxParseDepth, outside strings; or npos.
// Used only to place the fault once the parser has stopped there.
std::size_t FindTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxParseDepth) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::string::npos;
}

// The parser's message without its "[json.exception...]" prefix and without the "last read"
// part, which quotes the input.
std::string ParseErrorReason(const Json::parse_error& e) {
  std::string message = e.what();
  const std::size_t prefixEnd = message.find("] ");
  if (prefixEnd != std::string::npos) message.erase(0, prefixEnd + 2);
  const std::size_t quoted = message.find("; last read:");
  if (quoted != std::string::npos) message.erase(quoted);
  return "invalid JSON: " + message;
}

// What a parse that failed reports, shared by every event handler of the kit: the parser's own
// message (cleaned as above), or the nesting depth.
class ParseFailure {
 public:
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
      mReason = ParseErrorReason(*syntax);
    } else {
      // The one other failure of the parser is a number beyond the double range; its message
      // quotes the number, so it is not passed on.
      mReason = "invalid JSON: a number is outside the range of a double";
    }
    return false;
  }

  bool TooDeep() const { return mTooDeep; }
  const std::string& Reason() const { return mReason; }
  // Told the length of the text to be parsed before the parse, so that a handler may size its
  // buffers once.
  void Expect(std::size_t) {}

 protected:
  // False (and the parse stopped) when a container opened at this depth would be too deep.
  bool MayOpen(std::size_t openContainers) {
    if (openContainers < static_cast<std::size_t>(kMaxParseDepth)) return true;
    mTooDeep = true;
    return false;
  }

 private:
  bool mTooDeep = false;
  std::string mReason;
};

// Follows the events only to find why a text does not parse: nesting, syntax, or a root that is
// not an object.
class Diagnosis : public ParseFailure {
 public:
  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(Json::number_integer_t) { return Scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return Scalar(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(); }
  bool string(Json::string_t&) { return Scalar(); }
  bool binary(Json::binary_t&) { return Scalar(); }
  bool key(Json::string_t&) { return true; }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool RootIsObject() const { return mRootIsObject; }

 private:
  bool Scalar() { return true; }
  bool Open(bool object) {
    if (mDepth == 0) mRootIsObject = object;
    if (!MayOpen(mDepth)) return false;
    ++mDepth;
    return true;
  }
  bool Close() {
    --mDepth;
    return true;
  }
  std::size_t mDepth = 0;
  bool mRootIsObject = false;
};

// Why the text is not one JSON object, with the byte offset of the fault in the text as given.
std::string Diagnose(std::string_view text) {
  Diagnosis diagnosis;
  if (!Json::sax_parse(text.begin(), text.end(), &diagnosis)) {
    if (!diagnosis.TooDeep()) return diagnosis.Reason();
    return "invalid JSON: nesting deeper than " + std::to_string(kMaxParseDepth) + " levels at byte " +
           std::to_string(FindTooDeep(text) + 1);
  }
  if (!diagnosis.RootIsObject()) return "invalid JSON: the text is not an object";
  return "invalid JSON";
}

// How the compaction below treats each byte.
enum class CharClass : std::uint8_t {
  kWord,        // can continue a literal or a number (anything not named below)
  kBlank,       // white space between tokens
  kStructural,  // { } [ ] : ,
  kQuote,
};

constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> classes{};
  classes.fill(CharClass::kWord);
  for (const unsigned char c : {' ', '\n', '\r', '\t'}) classes[c] = CharClass::kBlank;
  for (const unsigned char c : {'{', '}', '[', ']', ':', ','}) classes[c] = CharClass::kStructural;
  classes[static_cast<unsigned char>('"')] = CharClass::kQuote;
  return classes;
}();

CharClass ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

// Copies the rest of a quoted text, escapes included, through its closing quote (or to the end
// of an unterminated one); returns where the text goes on. Long texts (enciphered data in cloud
// replies) are copied in runs between quotes and backslashes.
const char* CopyQuoted(const char* p, const char* end, char*& o) {
  while (p < end) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    const char* stop = quote != nullptr ? quote : end;
    const auto* escape = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(stop - p)));
    if (escape == nullptr) {
      const std::size_t run = static_cast<std::size_t>(stop - p) + (quote != nullptr ? 1 : 0);
      std::memcpy(o, p, run);
      o += run;
      return p + run;
    }
    // Through the backslash and the character it escapes, which may be a quote.
    const std::size_t run =
        std::min(static_cast<std::size_t>(escape - p) + 2, static_cast<std::size_t>(end - p));
    std::memcpy(o, p, run);
    o += run;
    p += run;
  }
  return p;
}

// The text without the blanks between tokens, which written texts (indented) are mostly made of
// and which the parser would read one by one. Texts inside quotes are copied as they are, escapes
// included. A run of blanks between two word characters (two literals or numbers that would
// otherwise join, or white space before a leading byte-order mark, which the parser accepts only
// as the very first bytes) stays as one blank. So the parser meets the same tokens in the same
// order, and accepts the result exactly when it accepts the text; only the byte offsets of a
// fault differ, which is why a failure is diagnosed on the text as given.
void CompactJsonText(std::string_view text, std::string& out) {
  out.resize(text.size());
  char* o = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  bool lastIsWord = true;  // the start of the text counts as a word character
  bool blanks = false;
  while (p < end) {
    switch (ClassOf(*p)) {
      case CharClass::kBlank: {
        // Indentation comes in long runs of spaces: skip them eight at a time.
        constexpr std::uint64_t kEightSpaces = 0x2020202020202020ull;
        std::uint64_t eight = 0;
        ++p;
        while (end - p >= 8 && (std::memcpy(&eight, p, 8), eight == kEightSpaces)) p += 8;
        while (p < end && ClassOf(*p) == CharClass::kBlank) ++p;
        blanks = true;
        continue;
      }
      case CharClass::kWord:
        if (blanks && lastIsWord) *o++ = ' ';
        while (p < end && ClassOf(*p) == CharClass::kWord) *o++ = *p++;
        lastIsWord = true;
        break;
      case CharClass::kStructural:
        *o++ = *p++;
        lastIsWord = false;
        break;
      case CharClass::kQuote:
        *o++ = *p++;
        p = CopyQuoted(p, end, o);
        lastIsWord = false;
        break;
    }
    blanks = false;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// Parses the compact form of the text with the handler; a buffer per thread holds it.
template <typename Handler>
bool ParseCompact(std::string_view text, Handler& handler) {
  thread_local std::string compact;
  CompactJsonText(text, compact);
  handler.Expect(compact.size());
  const bool parsed = Json::sax_parse(compact.begin(), compact.end(), &handler);
  // A buffer grown by a rare huge text is not kept for the life of the thread.
  constexpr std::size_t kKeptCapacity = 4u << 20;
  if (compact.capacity() > kKeptCapacity) std::string().swap(compact);
  return parsed;
}

// Builds the tree from nlohmann-json's parser events, as its own tree builder does, with two
// differences: members, which written texts hold in name order, are appended rather than looked
// up (a name out of order is inserted in its place, a repeated one keeps the later value), and
// nesting deeper than kMaxParseDepth stops the parse.
class TreeBuilder : public ParseFailure {
 public:
  explicit TreeBuilder(Json& root) : mRoot(root) { mOpen.reserve(16); }

  bool null() { return Put(nullptr) != nullptr; }
  bool boolean(bool flag) { return Put(flag) != nullptr; }
  bool number_integer(Json::number_integer_t number) { return Put(number) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t number) { return Put(number) != nullptr; }
  bool number_float(Json::number_float_t number, const Json::string_t&) { return Put(number) != nullptr; }
  bool string(Json::string_t& text) { return Put(std::move(text)) != nullptr; }
  bool binary(Json::binary_t& bytes) {
    return Put(Json::binary(std::move(bytes))) != nullptr;
  }  // not in JSON text
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(Json::string_t& name) {
    Json::object_t& members = mOpen.back()->get_ref<Json::object_t&>();
    if (members.empty() || members.rbegin()->first < name) {
      mMember = &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
    } else {
      mMember = &members.insert_or_assign(std::move(name), nullptr).first->second;
    }
    return true;
  }

 private:
  // Places a value: the root, the next element of the open array, or the member named last.
  Json* Put(Json value) {
    if (mOpen.empty()) {
      mRoot = std::move(value);
      return &mRoot;
    }
    Json& container = *mOpen.back();
    if (container.is_array()) {
      Json::array_t& elements = container.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *mMember = std::move(value);
    return mMember;
  }

  // The open containers are reached through pointers: a container changes only while it is the
  // innermost open one, so the pointers to the outer ones stay valid.
  bool Open(Json container) {
    if (!MayOpen(mOpen.size())) return false;
    mOpen.push_back(Put(std::move(container)));
    return true;
  }

  bool Close() {
    mOpen.pop_back();
    return true;
  }

  Json& mRoot;
  std::vector<Json*> mOpen;
  Json* mMember = nullptr;
};

// True for a Value handed over (a non-const rvalue), whose contents may be moved out.
template <typename GivenValue>
constexpr bool kHandedOver =
    !std::is_lvalue_reference_v<GivenValue> && !std::is_const_v<std::remove_reference_t<GivenValue>>;

// The JSON value a Value holds: moved out of a Value handed over, copied from one that stays.
template <typename GivenValue>
Json JsonOf(GivenValue&& value) {
  return std::visit(
      [](auto& held) -> Json {
        using Held = std::remove_cvref_t<decltype(held)>;
        constexpr bool kContainer = std::is_same_v<Held, Object> || std::is_same_v<Held, Array>;
        if constexpr (std::is_same_v<Held, Null>) {
          return nullptr;
        } else if constexpr (std::is_same_v<Held, Number>) {
          return NumberJson(held);
        } else if constexpr (!kHandedOver<GivenValue>) {
          if constexpr (kContainer)
            return Access::Of(held);
          else
            return held;
        } else if constexpr (kContainer) {
          return Access::Take(Access::Ref(held));
        } else {
          return std::move(held);
        }
      },
      Access::Held(value));
}

// Sets a member, moving the name and the value in.
void SetMember(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().insert_or_assign(std::move(key), std::move(value));
}

// The helpers below take a Value given as const (copied from) or handed over (moved from). The
// value is made before the container is written: it may share the container's tree.

template <typename GivenValue>
Array& Append(Array& array, GivenValue&& value) {
  Json element = JsonOf(std::forward<GivenValue>(value));
  Access::Write(Access::Ref(array)).push_back(std::move(element));
  return array;
}

template <typename GivenValue>
Object& SetFrom(Object& object, std::string key, GivenValue&& value) {
  Json member = JsonOf(std::forward<GivenValue>(value));
  SetMember(Access::Write(Access::Ref(object)), std::move(key), std::move(member));
  return object;
}

// One step of building by alternating names and values.
template <typename GivenValue>
Object& Shift(Object& object, GivenValue&& keyOrValue) {
  std::optional<std::string>& pendingKey = Access::PendingKey(object);
  if (pendingKey) {
    std::string key = std::move(*pendingKey);
    pendingKey.reset();
    return SetFrom(object, std::move(key), std::forward<GivenValue>(keyOrValue));
  }
  auto* key = std::get_if<String>(&Access::Held(keyOrValue));
  if (!RW_ASSERT_MSG(key != nullptr, "JSON member name is a string")) return object;
  if constexpr (kHandedOver<GivenValue>) {
    pendingKey = std::move(*key);
  } else {
    pendingKey = *key;
  }
  return object;
}

}  // namespace

// ---- Value

Value::Value(Number number) {
  if (RW_ASSERT_MSG(std::isfinite(number), "JSON number is finite")) mValue = number;
}
Value::Value(const char* text) {
  if (RW_ASSERT(text != nullptr)) mValue = String(text);
}

// ---- Array

Array::Array() : mNode(detail::NodeRef::Shape::kArray) {}

std::size_t Array::size() const { return Access::Of(*this).size(); }

template <ValueKind T>
bool Array::has(std::size_t index) const {
  const Json* element = FindElement(Access::Of(*this), index);
  return element != nullptr && Kind<T>::Is(*element);
}

template <ValueKind T>
T Array::get(std::size_t index) const {
  const Json* element = FindElement(Access::Of(*this), index);
  if (element == nullptr) {
    throw tvv::XJson("element " + std::to_string(index) + " is missing (the array has " +
                     std::to_string(size()) + " elements)");
  }
  if (!Kind<T>::Is(*element)) {
    throw tvv::XJson("element " + std::to_string(index) + " is not " + Kind<T>::kName);
  }
  return Kind<T>::From(mNode, *element);
}

Array& Array::import(const Value& value) { return Append(*this, value); }
Array& Array::import(Value&& value) { return Append(*this, std::move(value)); }

// ---- Object

Object::Object() : mNode(detail::NodeRef::Shape::kObject) {}

std::size_t Object::size() const { return Access::Of(*this).size(); }

template <ValueKind T>
bool Object::has(const std::string& key) const {
  const Json* member = FindMember(Access::Of(*this), key);
  return member != nullptr && Kind<T>::Is(*member);
}

template <ValueKind T>
T Object::get(const std::string& key) const {
  const Json* member = FindMember(Access::Of(*this), key);
  if (member == nullptr) throw tvv::XJson("member " + QuotedKey(key) + " is missing");
  if (!Kind<T>::Is(*member)) throw tvv::XJson("member " + QuotedKey(key) + " is not " + Kind<T>::kName);
  return Kind<T>::From(mNode, *member);
}

Object& Object::import(const std::string& key, const Value& value) { return SetFrom(*this, key, value); }
Object& Object::import(const std::string& key, Value&& value) {
  return SetFrom(*this, key, std::move(value));
}
Object& Object::operator<<(const Value& keyOrValue) { return Shift(*this, keyOrValue); }
Object& Object::operator<<(Value&& keyOrValue) { return Shift(*this, std::move(keyOrValue)); }

bool Object::parse(const std::string& text, std::string* error) {
  const auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  Json parsed;
  TreeBuilder builder(parsed);
  if (!ParseCompact(text, builder)) return fail(Diagnose(text));
  if (!parsed.is_object()) return fail("invalid JSON: the text is not an object");
  mNode = Access::Adopt(std::move(parsed));
  mPendingKey.reset();
  return true;
}

std::string Object::json() const {
  RW_ASSERT_MSG(!mPendingKey, "JSON member name has a value");
  return Access::Of(*this).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::ostream& operator<<(std::ostream& os, const Object& object) { return os << object.json(); }

// ---- FlatDocument

namespace detail {

struct FlatAccess {
  static FlatObject ObjectAt(const FlatNode* nodes, const std::size_t* children, const char* texts,
                             std::size_t index) {
    return FlatObject(nodes, children, texts, index);
  }
  static FlatArray ArrayAt(const FlatNode* nodes, const std::size_t* children, const char* texts,
                           std::size_t index) {
    return FlatArray(nodes, children, texts, index);
  }
  template <typename View>
  static const FlatNode& Node(const View& view, std::size_t index) {
    return view.mNodes[index];
  }
  template <typename View>
  static std::size_t Child(const View& view, std::size_t entry) {
    return view.mChildren[entry];
  }
  template <typename View>
  static std::string_view Text(const View& view, const FlatNode& node) {
    return std::string_view(view.mTexts + node.first, node.length);
  }
  template <typename View>
  static std::size_t Index(const View& view) {
    return view.mIndex;
  }
  template <typename View>
  static FlatObject ObjectIn(const View& view, std::size_t index) {
    return FlatObject(view.mNodes, view.mChildren, view.mTexts, index);
  }
  template <typename View>
  static FlatArray ArrayIn(const View& view, std::size_t index) {
    return FlatArray(view.mNodes, view.mChildren, view.mTexts, index);
  }
  static std::vector<FlatNode>& Nodes(FlatDocument& d) { return d.mNodes; }
  static std::vector<std::size_t>& Children(FlatDocument& d) { return d.mChildren; }
  static std::vector<char>& Texts(FlatDocument& d) { return d.mTexts; }
};

}  // namespace detail

namespace {

using detail::FlatAccess;
using detail::FlatNode;

// Records the parser's events as the nodes of a flat document. A container's children (its key
// nodes, or its elements) are gathered on a stack while it is open and copied into the child
// table as one run when it closes.
class FlatBuilder : public ParseFailure {
 public:
  explicit FlatBuilder(FlatDocument& document)
      : mNodes(FlatAccess::Nodes(document)),
        mChildren(FlatAccess::Children(document)),
        mTexts(FlatAccess::Texts(document)) {
    mOpen.reserve(16);
  }

  bool null() { return Put(FlatNode()); }
  bool boolean(bool flag) {
    FlatNode node;
    node.kind = FlatNode::kBoolean;
    node.flag = flag;
    return Put(node);
  }
  // Numbers become doubles as Object's get<Number> converts them.
  bool number_integer(Json::number_integer_t number) { return PutNumber(static_cast<double>(number)); }
  bool number_unsigned(Json::number_unsigned_t number) { return PutNumber(static_cast<double>(number)); }
  bool number_float(Json::number_float_t number, const Json::string_t&) { return PutNumber(number); }
  bool string(Json::string_t& text) { return Put(TextNode(FlatNode::kString, text)); }
  bool binary(Json::binary_t&) { return false; }  // not in JSON text
  bool key(Json::string_t& name) {
    mPending.push_back(mNodes.size());
    mNodes.push_back(TextNode(FlatNode::kKey, name));
    return true;
  }
  // A compact fixture text holds about one value per eight bytes and a third of its bytes in
  // texts; sizing the buffers for that saves their regrowth.
  void Expect(std::size_t textBytes) {
    mNodes.reserve(textBytes / 8);
    mChildren.reserve(textBytes / 10);
    mTexts.reserve(textBytes / 2);
  }
  bool start_object(std::size_t) { return Open(FlatNode::kObject); }
  bool start_array(std::size_t) { return Open(FlatNode::kArray); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

 private:
  struct OpenContainer {
    std::size_t node;
    std::size_t firstPending;
    bool array;
  };

  FlatNode TextNode(FlatNode::Kind kind, const std::string& text) {
    FlatNode node;
    node.kind = kind;
    node.first = mTexts.size();
    node.length = text.size();
    mTexts.insert(mTexts.end(), text.begin(), text.end());
    return node;
  }

  bool PutNumber(double number) {
    FlatNode node;
    node.kind = FlatNode::kNumber;
    node.number = number;
    return Put(node);
  }

  // Appends a value: an element of the open array, or the value of the key just recorded.
  bool Put(const FlatNode& node) {
    if (!mOpen.empty() && mOpen.back().array) mPending.push_back(mNodes.size());
    mNodes.push_back(node);
    return true;
  }

  bool Open(FlatNode::Kind kind) {
    if (!MayOpen(mOpen.size())) return false;
    FlatNode node;
    node.kind = kind;
    Put(node);
    mOpen.push_back({mNodes.size() - 1, mPending.size(), kind == FlatNode::kArray});
    return true;
  }

  bool Close() {
    const OpenContainer open = mOpen.back();
    mOpen.pop_back();
    FlatNode& node = mNodes[open.node];
    node.count = static_cast<std::uint32_t>(mPending.size() - open.firstPending);
    node.first = mChildren.size();
    mChildren.insert(mChildren.end(), mPending.begin() + static_cast<std::ptrdiff_t>(open.firstPending),
                     mPending.end());
    mPending.resize(open.firstPending);
    return true;
  }

  std::vector<FlatNode>& mNodes;
  std::vector<std::size_t>& mChildren;
  std::vector<char>& mTexts;
  std::vector<OpenContainer> mOpen;
  std::vector<std::size_t> mPending;
};

template <typename T>
struct FlatKindOf;
template <>
struct FlatKindOf<Number> {
  static constexpr const char* kName = Kind<Number>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kNumber; }
  template <typename View>
  static Number From(const View&, const FlatNode& n, std::size_t) {
    return n.number;
  }
};
template <>
struct FlatKindOf<String> {
  static constexpr const char* kName = Kind<String>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kString; }
  template <typename View>
  static String From(const View& view, const FlatNode& n, std::size_t) {
    return String(FlatAccess::Text(view, n));
  }
};
template <>
struct FlatKindOf<Boolean> {
  static constexpr const char* kName = Kind<Boolean>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kBoolean; }
  template <typename View>
  static Boolean From(const View&, const FlatNode& n, std::size_t) {
    return n.flag;
  }
};
template <>
struct FlatKindOf<Null> {
  static constexpr const char* kName = Kind<Null>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kNull; }
  template <typename View>
  static Null From(const View&, const FlatNode&, std::size_t) {
    return Null{};
  }
};
template <>
struct FlatKindOf<FlatObject> {
  static constexpr const char* kName = Kind<Object>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kObject; }
  template <typename View>
  static FlatObject From(const View& view, const FlatNode&, std::size_t index) {
    return FlatAccess::ObjectIn(view, index);
  }
};
template <>
struct FlatKindOf<FlatArray> {
  static constexpr const char* kName = Kind<Array>::kName;
  static bool Is(const FlatNode& n) { return n.kind == FlatNode::kArray; }
  template <typename View>
  static FlatArray From(const View& view, const FlatNode&, std::size_t index) {
    return FlatAccess::ArrayIn(view, index);
  }
};

}  // namespace

namespace {

// The buffers of the last flat document that went away on this thread, for the next to reuse.
struct SpareBuffers {
  std::vector<FlatNode> nodes;
  std::vector<std::size_t> children;
  std::vector<char> texts;
};
thread_local SpareBuffers tSpare;

template <typename T>
void Recycle(std::vector<T>& from, std::vector<T>& to) {
  // Buffers grown by a rare huge text are not kept for the life of the thread.
  constexpr std::size_t kMaxKeptBytes = 8u << 20;
  if (from.capacity() <= to.capacity() || from.capacity() * sizeof(T) > kMaxKeptBytes) return;
  from.clear();
  to.swap(from);
}

template <typename T>
void Reuse(std::vector<T>& from, std::vector<T>& to) {
  to.clear();
  if (to.capacity() < from.capacity()) to.swap(from);
}

}  // namespace

FlatDocument::~FlatDocument() {
  Recycle(mNodes, tSpare.nodes);
  Recycle(mChildren, tSpare.children);
  Recycle(mTexts, tSpare.texts);
}

bool FlatDocument::parse(std::string_view text, std::string* error) {
  Reuse(tSpare.nodes, mNodes);
  Reuse(tSpare.children, mChildren);
  Reuse(tSpare.texts, mTexts);
  FlatBuilder builder(*this);
  const bool parsed = ParseCompact(text, builder);
  if (parsed && !mNodes.empty() && mNodes.front().kind == FlatNode::kObject) return true;
  mNodes.clear();
  mChildren.clear();
  mTexts.clear();
  if (error != nullptr) *error = parsed ? "invalid JSON: the text is not an object" : Diagnose(text);
  return false;
}

FlatObject FlatDocument::root() const& {
  RW_ASSERT_MSG(!mNodes.empty() && mNodes.front().kind == FlatNode::kObject, "a flat document was parsed");
  static const FlatNode kEmptyObject = [] {
    FlatNode node;
    node.kind = FlatNode::kObject;
    return node;
  }();
  if (mNodes.empty()) return FlatAccess::ObjectAt(&kEmptyObject, nullptr, nullptr, 0);
  return FlatAccess::ObjectAt(mNodes.data(), mChildren.data(), mTexts.data(), 0);
}

// Scans the names from the last: the first match is the later of two members of one name.
const FlatNode* FlatObject::Find(std::string_view key, std::size_t* at) const {
  const FlatNode& object = mNodes[mIndex];
  const std::size_t* const children = mChildren + object.first;
  for (std::size_t i = object.count; i-- > 0;) {
    const std::size_t keyIndex = children[i];
    const FlatNode& name = mNodes[keyIndex];
    if (name.length != key.size()) continue;
    // Names are short: compared in place rather than through a library call.
    const char* const text = mTexts + name.first;
    std::size_t same = 0;
    while (same < key.size() && text[same] == key[same]) ++same;
    if (same != key.size()) continue;
    *at = keyIndex + 1;
    return &mNodes[keyIndex + 1];
  }
  return nullptr;
}

template <FlatKind T>
bool FlatObject::has(std::string_view key) const {
  std::size_t at = 0;
  const FlatNode* member = Find(key, &at);
  return member != nullptr && FlatKindOf<T>::Is(*member);
}

template <FlatKind T>
T FlatObject::get(std::string_view key) const {
  std::size_t at = 0;
  const FlatNode* member = Find(key, &at);
  if (member == nullptr) throw tvv::XJson("member " + QuotedKey(key) + " is missing");
  if (!FlatKindOf<T>::Is(*member)) {
    throw tvv::XJson("member " + QuotedKey(key) + " is not " + FlatKindOf<T>::kName);
  }
  return FlatKindOf<T>::From(*this, *member, at);
}

template <FlatKind T>
bool FlatArray::has(std::size_t index) const {
  if (index >= size()) return false;
  return FlatKindOf<T>::Is(mNodes[mChildren[mNodes[mIndex].first + index]]);
}

template <FlatKind T>
T FlatArray::get(std::size_t index) const {
  if (index >= size()) {
    throw tvv::XJson("element " + std::to_string(index) + " is missing (the array has " +
                     std::to_string(size()) + " elements)");
  }
  const std::size_t at = mChildren[mNodes[mIndex].first + index];
  if (!FlatKindOf<T>::Is(mNodes[at])) {
    throw tvv::XJson("element " + std::to_string(index) + " is not " + FlatKindOf<T>::kName);
  }
  return FlatKindOf<T>::From(*this, mNodes[at], at);
}

// ---- the kinds has/get accept

#define RW_JSONXX_DEFINE_KIND(T)                              \
  template bool Array::has<T>(std::size_t index) const;       \
  template T Array::get<T>(std::size_t index) const;          \
  template bool Object::has<T>(const std::string& key) const; \
  template T Object::get<T>(const std::string& key) const;
RW_JSONXX_DEFINE_KIND(Number)
RW_JSONXX_DEFINE_KIND(String)
RW_JSONXX_DEFINE_KIND(Boolean)
RW_JSONXX_DEFINE_KIND(Null)
RW_JSONXX_DEFINE_KIND(Object)
RW_JSONXX_DEFINE_KIND(Array)
#undef RW_JSONXX_DEFINE_KIND

#define RW_JSONXX_DEFINE_FLAT_KIND(T)                           \
  template bool FlatArray::has<T>(std::size_t index) const;     \
  template T FlatArray::get<T>(std::size_t index) const;        \
  template bool FlatObject::has<T>(std::string_view key) const; \
  template T FlatObject::get<T>(std::string_view key) const;
RW_JSONXX_DEFINE_FLAT_KIND(Number)
RW_JSONXX_DEFINE_FLAT_KIND(String)
RW_JSONXX_DEFINE_FLAT_KIND(Boolean)
RW_JSONXX_DEFINE_FLAT_KIND(Null)
RW_JSONXX_DEFINE_FLAT_KIND(FlatObject)
RW_JSONXX_DEFINE_FLAT_KIND(FlatArray)
#undef RW_JSONXX_DEFINE_FLAT_KIND

}  // namespace jsonxx
