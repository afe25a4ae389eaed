// A small JSON reader and writer kit (RFC 8259): objects whose members are kept sorted by name,
// arrays, typed presence tests and lookups, building by import, parsing and writing text.
// Numbers are doubles, texts are UTF-8 std::strings. Objects and arrays are cheap to copy and to
// take out of their parent: they share their values until one side changes. Built on
// nlohmann-json, which stays out of this header.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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

class Value;

namespace detail {
struct Tree;
struct Access;

// Whether the kit holds a finite number as an integer: a whole number of magnitude at most 2^53,
// below which every whole double is an exact 64-bit integer. The text writer writes numbers by
// the same rule.
inline bool HeldAsInteger(double number) {
  return std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0;
}

// A handle on one object or array inside a reference-counted tree of JSON values. Copies share
// the tree (a copy, or a member or element handed out by get<>, costs a count, not a copy); the
// first write through a handle whose tree is shared copies the handle's own subtree first, so
// every handle keeps value semantics. A handle keeps its whole tree alive, so a member handed out
// stays valid after its parent is gone (and keeps the parent's document in memory while it
// lives). Handles sharing a tree may be used on different threads; one handle is not to be used
// by two threads at once.
class NodeRef {
 public:
  enum class Shape { kObject, kArray };
  // An empty object or array: all empty ones share one tree until they are written.
  explicit NodeRef(Shape shape) noexcept;
  NodeRef(const NodeRef& other) noexcept;
  // The moved-from handle is left an empty value of the same shape.
  NodeRef(NodeRef&& other) noexcept;
  NodeRef& operator=(const NodeRef& other) noexcept;
  NodeRef& operator=(NodeRef&& other) noexcept;
  ~NodeRef();

 private:
  friend struct Access;
  NodeRef(Tree* tree, void* node) noexcept : mTree(tree), mNode(node) {}
  Tree* mTree;  // counted
  void* mNode;  // the value inside mTree (a nlohmann-json value)
};
}  // namespace detail

// An ordered sequence of values. Elements are read by index; an index out of range is "absent".
// Copying an array, or taking a nested object or array out of it, shares its values until one
// side changes (copy on write): changing one never changes the other.
class Array {
 public:
  using ObjectType = Object;
  using ArrayType = Array;

  Array();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // True when the element exists and holds a value of kind T (Number, String, Boolean, Null,
  // Object or Array).
  template <ValueKind T>
  bool has(std::size_t index) const;
  // The element's value as T: a copy, or for Object and Array a view sharing this array's values
  // until either is changed. Throws tvv::XJson when has<T>(index) is false.
  template <ValueKind T>
  T get(std::size_t index) const;

  // Appends the value. A value handed over (a temporary, or one given with std::move) is moved
  // in rather than copied, unless another handle still shares it.
  Array& import(const Value& value);
  Array& import(Value&& value);
  Array& operator<<(const Value& value) { return import(value); }
  Array& operator<<(Value&& value) { return import(std::move(value)); }

 private:
  friend struct detail::Access;
  explicit Array(detail::NodeRef node) : mNode(std::move(node)) {}
  detail::NodeRef mNode;
};

// A map from member name to value. Names are compared exactly (bytes, case-sensitive) and kept
// sorted by name; a name imported twice keeps the later value. Copies and nested values handed
// out by get<> share their values until one side changes, as for Array.
class Object {
 public:
  using ObjectType = Object;
  using ArrayType = Array;

  Object();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // True when the member exists and holds a value of kind T (Number, String, Boolean, Null,
  // Object or Array).
  template <ValueKind T>
  bool has(const std::string& key) const;
  // The member's value as T: a copy, or for Object and Array a view sharing this object's values
  // until either is changed. Throws tvv::XJson when has<T>(key) is false.
  template <ValueKind T>
  T get(const std::string& key) const;

  // Sets the member to the value, replacing a member of the same name. A value handed over is
  // moved in as for Array::import.
  Object& import(const std::string& key, const Value& value);
  Object& import(const std::string& key, Value&& value);
  // Builds by alternating names and values: object << "Name" << "Spot" << "Flags" << 3. A value
  // handed in as a name that is not a String is reported as an assertion and dropped. Values
  // handed over are moved in as for Array::import.
  Object& operator<<(const Value& keyOrValue);
  Object& operator<<(Value&& keyOrValue);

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
  friend struct detail::Access;
  explicit Object(detail::NodeRef node) : mNode(std::move(node)), mPendingKey() {}
  detail::NodeRef mNode;
  std::optional<std::string> mPendingKey;  // the name waiting for its value in operator<<
};

// One value of any kind, used to hand values to Object and Array. Integers become Numbers
// (doubles: exact up to 2^53 in magnitude, rounded beyond). A number that is not finite (NaN,
// infinity) has no JSON form: it is reported as an assertion and stored as Null. A Value made
// from an Object or Array shares its values; one made from a temporary (or with std::move) takes
// it over.
class Value {
 public:
  Value() = default;  // Null
  Value(Null) {}
  Value(Boolean flag) : mValue(flag) {}
  Value(Number number);
  Value(int number) : Value(static_cast<Number>(number)) {}
  Value(unsigned number) : Value(static_cast<Number>(number)) {}
  Value(long number) : Value(static_cast<Number>(number)) {}
  Value(unsigned long number) : Value(static_cast<Number>(number)) {}
  Value(long long number) : Value(static_cast<Number>(number)) {}
  Value(unsigned long long number) : Value(static_cast<Number>(number)) {}
  Value(const char* text);
  Value(const String& text) : mValue(text) {}
  Value(String&& text) : mValue(std::move(text)) {}
  Value(const Object& object) : mValue(object) {}
  Value(Object&& object) : mValue(std::move(object)) {}
  Value(const Array& array) : mValue(array) {}
  Value(Array&& array) : mValue(std::move(array)) {}

 private:
  friend struct detail::Access;
  std::variant<Null, Boolean, Number, String, Object, Array> mValue;
};

// ---- Read-only flat documents
//
// A parsed JSON document for readers that only look: every value of the text lies in one array
// in text order and every text in one buffer, so parsing costs a few growing buffers rather than
// an allocation and a counted handle per value, and nothing needs freeing value by value.
// FlatObject and FlatArray are small views into a FlatDocument, valid while it lives (moving the
// document keeps them valid). They answer has<T> and get<T> exactly as Object and Array do, with
// the same rules (a name given twice: the later value counts) and the same messages, so a reader
// written once for both families reads both the same way.

class FlatDocument;
class FlatObject;
class FlatArray;

namespace detail {
// One value of a flat document. Containers list their members (key nodes, each followed by its
// value) or elements through a run of the document's child table.
struct FlatNode {
  enum Kind : std::uint8_t { kNull, kBoolean, kNumber, kString, kKey, kObject, kArray };
  Kind kind = kNull;
  bool flag = false;
  std::uint32_t count = 0;  // containers: members or elements
  std::size_t first = 0;    // texts: offset in the text buffer; containers: first child entry
  union {
    double number;
    std::size_t length;  // texts
  };
  FlatNode() : number(0) {}
};
struct FlatAccess;

// Where a flat view looks: the document's nodes, child table and texts, and its own node.
class FlatView {
 protected:
  FlatView(const FlatNode* nodes, const std::size_t* children, const char* texts, std::size_t index)
      : mNodes(nodes), mChildren(children), mTexts(texts), mIndex(index) {}
  const FlatNode* mNodes;
  const std::size_t* mChildren;
  const char* mTexts;
  std::size_t mIndex;
};
}  // namespace detail

// The kinds FlatObject and FlatArray answer for.
template <typename T>
concept FlatKind = std::same_as<T, Number> || std::same_as<T, String> || std::same_as<T, Boolean> ||
    std::same_as<T, Null> || std::same_as<T, FlatObject> || std::same_as<T, FlatArray>;

// An object of a FlatDocument. Members are found by a scan of its names.
class FlatObject : detail::FlatView {
 public:
  using ObjectType = FlatObject;
  using ArrayType = FlatArray;

  // As Object::has and Object::get, for the kinds of the flat family.
  template <FlatKind T>
  bool has(std::string_view key) const;
  template <FlatKind T>
  T get(std::string_view key) const;

 private:
  friend struct detail::FlatAccess;
  using FlatView::FlatView;
  // The node of the member's value (the later of two of one name), or null.
  const detail::FlatNode* Find(std::string_view key, std::size_t* at) const;
};

// An array of a FlatDocument; elements are reached by index in constant time.
class FlatArray : detail::FlatView {
 public:
  using ObjectType = FlatObject;
  using ArrayType = FlatArray;

  std::size_t size() const { return mNodes[mIndex].count; }
  bool empty() const { return size() == 0; }
  // As Array::has and Array::get, for the kinds of the flat family.
  template <FlatKind T>
  bool has(std::size_t index) const;
  template <FlatKind T>
  T get(std::size_t index) const;

 private:
  friend struct detail::FlatAccess;
  using FlatView::FlatView;
};

class FlatDocument {
 public:
  FlatDocument() = default;
  FlatDocument(FlatDocument&&) noexcept = default;
  FlatDocument& operator=(FlatDocument&&) noexcept = default;
  FlatDocument(const FlatDocument&) = delete;
  FlatDocument& operator=(const FlatDocument&) = delete;
  // Leaves its buffers to the next document parsed on this thread (unless they are huge), so
  // that reading many texts one after another does not allocate them again for each.
  ~FlatDocument();

  // Parses the text as one JSON object. It accepts and refuses exactly the texts Object::parse
  // does, with the same reasons; on failure the document is left empty.
  bool parse(std::string_view text, std::string* error = nullptr);

  // The object parsed last. Only valid after a successful parse. Views do not keep the document
  // alive, so a temporary document has no root to hand out.
  FlatObject root() const&;
  FlatObject root() && = delete;

 private:
  friend struct detail::FlatAccess;
  std::vector<detail::FlatNode> mNodes;
  std::vector<std::size_t> mChildren;
  std::vector<char> mTexts;  // a vector: its buffer, unlike a short string's, stays put on a move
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

#define RW_JSONXX_DECLARE_FLAT_KIND(T)                                 \
  extern template bool FlatArray::has<T>(std::size_t index) const;     \
  extern template T FlatArray::get<T>(std::size_t index) const;        \
  extern template bool FlatObject::has<T>(std::string_view key) const; \
  extern template T FlatObject::get<T>(std::string_view key) const;
RW_JSONXX_DECLARE_FLAT_KIND(Number)
RW_JSONXX_DECLARE_FLAT_KIND(String)
RW_JSONXX_DECLARE_FLAT_KIND(Boolean)
RW_JSONXX_DECLARE_FLAT_KIND(Null)
RW_JSONXX_DECLARE_FLAT_KIND(FlatObject)
RW_JSONXX_DECLARE_FLAT_KIND(FlatArray)
#undef RW_JSONXX_DECLARE_FLAT_KIND

}  // namespace jsonxx
