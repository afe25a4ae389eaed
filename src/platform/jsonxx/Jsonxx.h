// A small JSON reader and writer kit (RFC 8259): objects whose members are kept sorted by name,
// arrays, typed presence tests and lookups, building by import, parsing and writing text.
// Numbers are doubles, texts are UTF-8 std::strings. Built on nlohmann-json, which stays out of
// this header.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace jsonxx {

namespace tvv {

// The exception of the JSON kit and of its get-or-throw accessors: a member or element that is
// missing, of another kind, or a number that does not fit the integer asked for. The message
// names the member (or the element index) and what was wrong; it never quotes a value.
class XJson : public std::runtime_error {
 public:
  explicit XJson(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tvv

// The value kinds. Number, String and Boolean are plain C++ types; Object and Array are below.
using Number = double;
using String = std::string;
using Boolean = bool;
struct Null {};
class Object;
class Array;

// The kinds that has<T> and get<T> accept.
template <typename T>
concept ValueKind = std::same_as<T, Number> || std::same_as<T, String> || std::same_as<T, Boolean> ||
                    std::same_as<T, Null> || std::same_as<T, Object> || std::same_as<T, Array>;

// Deepest nesting of objects and arrays that the parser accepts; deeper text is refused.
inline constexpr int kMaxParseDepth = 128;

namespace detail {
struct Node;
struct Access;
// Holds one JSON value, copy-on-write: copies, and the objects and arrays that get<T> hands out,
// share the value (a member read is a view into its parent's tree, which it keeps alive) until
// one of them is changed, which first gives it a copy of its own. So reading nested members
// costs no copies, and every holder still behaves as a copy. Never empty: a moved-from holder is
// an empty value of its kind. Not for use by two threads at once.
class NodeHolder {
 public:
  NodeHolder();
  NodeHolder(const NodeHolder& other);
  NodeHolder(NodeHolder&& other);
  NodeHolder& operator=(const NodeHolder& other);
  NodeHolder& operator=(NodeHolder&& other);
  ~NodeHolder();

  // A holder that reads `value`, a value inside the tree of `parent`, without copying it.
  static NodeHolder ViewOf(const NodeHolder& parent, const void* value);

  const Node& get() const { return *mNode; }
  // The node for changing: a shared node or a view is first replaced by a copy of its own.
  Node& Mutable();
  // A new empty node of its own, for a value that is replaced whole.
  Node& Fresh();

 private:
  std::shared_ptr<Node> mNode;
};
}  // namespace detail

// One value of any kind, used to hand values to Object and Array. Integers become Numbers
// (doubles: exact up to 2^53 in magnitude, rounded beyond). A number that is not finite (NaN,
// infinity) has no JSON form: it is reported as an assertion and stored as Null.
class Value {
 public:
  Value();  // Null
  Value(Null);
  Value(Boolean flag);
  Value(Number number);
  Value(int number) : Value(static_cast<Number>(number)) {}
  Value(unsigned number) : Value(static_cast<Number>(number)) {}
  Value(long number) : Value(static_cast<Number>(number)) {}
  Value(unsigned long number) : Value(static_cast<Number>(number)) {}
  Value(long long number) : Value(static_cast<Number>(number)) {}
  Value(unsigned long long number) : Value(static_cast<Number>(number)) {}
  Value(const char* text);
  Value(const String& text);
  Value(const Object& object);
  Value(const Array& array);

 private:
  friend class Object;
  friend class Array;
  detail::NodeHolder mNode;
};

// An ordered sequence of values. Elements are read by index; an index out of range is "absent".
class Array {
 public:
  Array();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // True when the element exists and holds a value of kind T (Number, String, Boolean, Null,
  // Object or Array).
  template <ValueKind T>
  bool has(std::size_t index) const;
  // The element's value as T (a copy). Throws tvv::XJson when has<T>(index) is false.
  template <ValueKind T>
  T get(std::size_t index) const;

  // Appends the value.
  Array& import(const Value& value);
  Array& operator<<(const Value& value) { return import(value); }

 private:
  friend class Value;
  friend class Object;
  friend struct detail::Access;
  detail::NodeHolder mNode;
};

// A map from member name to value. Names are compared exactly (bytes, case-sensitive) and kept
// sorted by name; a name imported twice keeps the later value.
class Object {
 public:
  Object();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // True when the member exists and holds a value of kind T (Number, String, Boolean, Null,
  // Object or Array).
  template <ValueKind T>
  bool has(const std::string& key) const;
  // The member's value as T (a copy). Throws tvv::XJson when has<T>(key) is false.
  template <ValueKind T>
  T get(const std::string& key) const;

  // Sets the member to the value, replacing a member of the same name.
  Object& import(const std::string& key, const Value& value);
  // Builds by alternating names and values: object << "Name" << "Spot" << "Flags" << 3. A value
  // handed in as a name that is not a String is reported as an assertion and dropped.
  Object& operator<<(const Value& keyOrValue);

  // Parses the text as one JSON object and replaces this object's members with its members.
  // Returns false when the text is not one JSON object (bad syntax, invalid UTF-8, a number out
  // of the double range, trailing text, nesting deeper than kMaxParseDepth); then this object is
  // unchanged and, when error is not null, it receives a reason with the byte offset. The reason
  // never quotes the text, which may be deciphered stored data.
  bool parse(const std::string& text, std::string* error = nullptr);

  // The JSON text: members in name order, two-space indentation, texts as UTF-8 (a byte sequence
  // that is not UTF-8 is written as U+FFFD).
  std::string json() const;

 private:
  friend class Value;
  friend class Array;
  friend struct detail::Access;
  detail::NodeHolder mNode;
  std::optional<std::string> mPendingKey;  // the name waiting for its value in operator<<
};

// Writes object.json() to the stream.
std::ostream& operator<<(std::ostream& os, const Object& object);

// The kinds has/get accept are instantiated once, in Jsonxx.cpp.
#define RW_JSONXX_DECLARE_KIND(T)                                    \
  extern template bool Array::has<T>(std::size_t index) const;       \
  extern template T Array::get<T>(std::size_t index) const;          \
  extern template bool Object::has<T>(const std::string& key) const; \
  extern template T Object::get<T>(const std::string& key) const;
RW_JSONXX_DECLARE_KIND(Number)
RW_JSONXX_DECLARE_KIND(String)
RW_JSONXX_DECLARE_KIND(Boolean)
RW_JSONXX_DECLARE_KIND(Null)
RW_JSONXX_DECLARE_KIND(Object)
RW_JSONXX_DECLARE_KIND(Array)
#undef RW_JSONXX_DECLARE_KIND

}  // namespace jsonxx
