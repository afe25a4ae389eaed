// The JSON kit on nlohmann-json: its default object type is a std::map, so members are kept and
// written sorted by name; numbers that are whole and exactly representable are held as integers
// so that they are written without a fraction.
#include "platform/jsonxx/Jsonxx.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/Assert.h"

namespace jsonxx {

using Json = nlohmann::json;

namespace detail {

struct Node {
  Json json;                         // the value, unless this node is a view
  std::shared_ptr<const Node> base;  // keeps the tree a view reads alive
  const Json* view = nullptr;        // a value inside base's tree

  const Json& Read() const { return view != nullptr ? *view : json; }
};

NodeHolder::NodeHolder() : mNode(std::make_shared<Node>()) {}
NodeHolder::NodeHolder(const NodeHolder& other) : mNode(other.mNode) {}
// A moved-from object or array is left empty but of its kind, so it stays usable.
static Json EmptyOfKind(const Json& j) {
  if (j.is_object()) return Json::object();
  if (j.is_array()) return Json::array();
  return nullptr;
}

NodeHolder::NodeHolder(NodeHolder&& other) : mNode(other.mNode) {
  other.mNode = std::make_shared<Node>();
  other.mNode->json = EmptyOfKind(mNode->Read());
}
NodeHolder::~NodeHolder() = default;

NodeHolder& NodeHolder::operator=(const NodeHolder& other) {
  mNode = other.mNode;
  return *this;
}

NodeHolder& NodeHolder::operator=(NodeHolder&& other) {
  if (this == &other) return *this;
  mNode = other.mNode;
  other.mNode = std::make_shared<Node>();
  other.mNode->json = EmptyOfKind(mNode->Read());
  return *this;
}

NodeHolder NodeHolder::ViewOf(const NodeHolder& parent, const void* value) {
  NodeHolder holder;
  holder.mNode->base = parent.mNode;
  holder.mNode->view = static_cast<const Json*>(value);
  return holder;
}

Node& NodeHolder::Mutable() {
  // Others share this node (copies, or views into its tree): they keep it, this holder changes a
  // copy. A view becomes a value of its own.
  if (mNode.use_count() > 1 || mNode->view != nullptr) {
    auto own = std::make_shared<Node>();
    own->json = mNode->Read();
    mNode = std::move(own);
  }
  return *mNode;
}

Node& NodeHolder::Fresh() {
  mNode = std::make_shared<Node>();
  return *mNode;
}

struct Access {
  static Json& Of(Object& o) { return o.mNode.Mutable().json; }
  static const Json& Of(const Object& o) { return o.mNode.get().Read(); }
  static Json& Of(Array& a) { return a.mNode.Mutable().json; }
  static const Json& Of(const Array& a) { return a.mNode.get().Read(); }
  // An object or array that reads `value`, which lies inside the tree of `parent`.
  template <typename T, typename P>
  static T ViewOf(const P& parent, const Json& value) {
    T out;
    out.mNode = NodeHolder::ViewOf(parent.mNode, &value);
    return out;
  }
};

}  // namespace detail

namespace {

using detail::Access;

// Largest magnitude below which every whole double is an exact 64-bit integer (2^53).
constexpr double kExactIntegerLimit = 9007199254740992.0;

Json NumberJson(double number) {
  if (!RW_ASSERT_MSG(std::isfinite(number), "JSON number is finite")) return nullptr;
  if (std::trunc(number) == number && std::fabs(number) <= kExactIntegerLimit) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

// How each kind is tested, named in messages and converted.
template <typename T>
struct Kind;

template <>
struct Kind<Number> {
  static constexpr const char* kName = "a number";
  static bool Is(const Json& j) { return j.is_number(); }
  static Number From(const Json& j) { return j.get<double>(); }
};
template <>
struct Kind<String> {
  static constexpr const char* kName = "a string";
  static bool Is(const Json& j) { return j.is_string(); }
  static String From(const Json& j) { return j.get_ref<const std::string&>(); }
};
template <>
struct Kind<Boolean> {
  static constexpr const char* kName = "a boolean";
  static bool Is(const Json& j) { return j.is_boolean(); }
  static Boolean From(const Json& j) { return j.get<bool>(); }
};
template <>
struct Kind<Null> {
  static constexpr const char* kName = "null";
  static bool Is(const Json& j) { return j.is_null(); }
  static Null From(const Json&) { return Null{}; }
};
template <>
struct Kind<Object> {
  static constexpr const char* kName = "an object";
  static bool Is(const Json& j) { return j.is_object(); }
  template <typename P>
  static Object From(const P& parent, const Json& j) {
    return Access::ViewOf<Object>(parent, j);
  }
};
template <>
struct Kind<Array> {
  static constexpr const char* kName = "an array";
  static bool Is(const Json& j) { return j.is_array(); }
  template <typename P>
  static Array From(const P& parent, const Json& j) {
    return Access::ViewOf<Array>(parent, j);
  }
};

// Member names in messages are cut so that a long name cannot flood a report.
std::string QuotedKey(const std::string& key) {
  constexpr std::size_t kMaxShown = 80;
  if (key.size() <= kMaxShown) return "\"" + key + "\"";
  return "\"" + key.substr(0, kMaxShown) + "...\"";
}

const Json* FindMember(const Json& object, const std::string& key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* FindElement(const Json& array, std::size_t index) {
  return index < array.size() ? &array[index] : nullptr;
}

// Offset of the bracket that opens a level deeper than kMaxParseDepth, outside strings; or npos.
std::size_t FindTooDeep(const std::string& text) {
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

}  // namespace

// ---- Value

Value::Value() = default;
Value::Value(Null) {}
Value::Value(Boolean flag) { mNode.Fresh().json = flag; }
Value::Value(Number number) { mNode.Fresh().json = NumberJson(number); }
Value::Value(const char* text) {
  if (RW_ASSERT(text != nullptr)) mNode.Fresh().json = text;
}
Value::Value(const String& text) { mNode.Fresh().json = text; }
Value::Value(const Object& object) : mNode(object.mNode) {}
Value::Value(const Array& array) : mNode(array.mNode) {}

// ---- Array

Array::Array() { mNode.Fresh().json = Json::array(); }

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
    throw tvv::XJson("element " + std::to_string(index) + " is missing (the array has " + std::to_string(size()) +
                     " elements)");
  }
  if (!Kind<T>::Is(*element)) {
    throw tvv::XJson("element " + std::to_string(index) + " is not " + Kind<T>::kName);
  }
  if constexpr (std::same_as<T, Object> || std::same_as<T, Array>) {
    return Kind<T>::From(*this, *element);
  } else {
    return Kind<T>::From(*element);
  }
}

Array& Array::import(const Value& value) {
  Access::Of(*this).push_back(value.mNode.get().Read());
  return *this;
}

// ---- Object

Object::Object() { mNode.Fresh().json = Json::object(); }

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
  if constexpr (std::same_as<T, Object> || std::same_as<T, Array>) {
    return Kind<T>::From(*this, *member);
  } else {
    return Kind<T>::From(*member);
  }
}

Object& Object::import(const std::string& key, const Value& value) {
  Access::Of(*this)[key] = value.mNode.get().Read();
  return *this;
}

Object& Object::operator<<(const Value& keyOrValue) {
  const Json& j = keyOrValue.mNode.get().Read();
  if (mPendingKey) {
    import(*mPendingKey, keyOrValue);
    mPendingKey.reset();
  } else if (RW_ASSERT_MSG(j.is_string(), "JSON member name is a string")) {
    mPendingKey = j.get<std::string>();
  }
  return *this;
}

bool Object::parse(const std::string& text, std::string* error) {
  const auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  const std::size_t tooDeep = FindTooDeep(text);
  if (tooDeep != std::string::npos) {
    return fail("invalid JSON: nesting deeper than " + std::to_string(kMaxParseDepth) + " levels at byte " +
                std::to_string(tooDeep + 1));
  }
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return fail(ParseErrorReason(e));
  } catch (const Json::exception&) {
    // The one other failure of the parser is a number beyond the double range; its message
    // quotes the number, so it is not passed on.
    return fail("invalid JSON: a number is outside the range of a double");
  }
  if (!parsed.is_object()) return fail("invalid JSON: the text is not an object");
  mNode.Fresh().json = std::move(parsed);
  mPendingKey.reset();
  return true;
}

std::string Object::json() const {
  RW_ASSERT_MSG(!mPendingKey, "JSON member name has a value");
  return Access::Of(*this).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::ostream& operator<<(std::ostream& os, const Object& object) { return os << object.json(); }

// ---- the kinds has/get accept

#define RW_JSONXX_DEFINE_KIND(T)                                 \
  template bool Array::has<T>(std::size_t index) const;          \
  template T Array::get<T>(std::size_t index) const;             \
  template bool Object::has<T>(const std::string& key) const;    \
  template T Object::get<T>(const std::string& key) const;
RW_JSONXX_DEFINE_KIND(Number)
RW_JSONXX_DEFINE_KIND(String)
RW_JSONXX_DEFINE_KIND(Boolean)
RW_JSONXX_DEFINE_KIND(Null)
RW_JSONXX_DEFINE_KIND(Object)
RW_JSONXX_DEFINE_KIND(Array)
#undef RW_JSONXX_DEFINE_KIND

}  // namespace jsonxx
