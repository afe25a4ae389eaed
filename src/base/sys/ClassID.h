// GUID values: sys::ClassId, the identity of classes, fixtures and documents with its cached
// braced text, and sys::NetworkGuid, the same fields converted to and from network byte order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Com.h"

namespace sys {

class ClassId {
 public:
  // The nil GUID.
  ClassId();
  explicit ClassId(const GUID& guid);
  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" or the same text inside braces (digits of either
  // case). The text may come from a file: it is scanned no further than 39 characters, and
  // anything else (null, another length, a wrong character) gives the nil GUID.
  explicit ClassId(const char* text);

  // Copies take the GUID only; each copy formats its own text when asked.
  ClassId(const ClassId& other);
  ClassId& operator=(const ClassId& other);
  ClassId(ClassId&& other) noexcept;
  ClassId& operator=(ClassId&& other) noexcept;
  ~ClassId();

  // A new random GUID (variant 2, version 4).
  static ClassId CreateUnique();
  // Data1, Data2 and Data3 read big-endian from bytes 0-3, 4-5 and 6-7; Data4 is bytes 8-15.
  static ClassId FromNetworkBytes(const std::uint8_t bytes[16]);
  // The GUID with `offset` added to Data1 (wrapping).
  static ClassId WithOffset(const GUID& guid, std::uint32_t offset);

  const GUID& Guid() const { return mGuid; }
  operator const GUID&() const { return mGuid; }

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case. Formatted on first use and kept, so
  // the pointer stays valid while the id lives; the first call on one id must not race another.
  const char* AsString() const;

  // -1, 0 or 1: the GUID fields compared in order as unsigned numbers. 0 means equal.
  int Compare(const ClassId& other) const;

  // True for 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (X a hexadecimal digit of
  // either case), or for 38 characters whose first and last are not looked at and whose middle
  // 36 are such a text. False for null or any other length. Scans at most 39 characters.
  static bool IsValidGuidStr(const char* text);

  // Checks parsing, printing and the network-order conversions; every failed step is reported
  // through the assertion facility. True when all steps passed. Runs once when the library loads.
  static bool SelfTest();
  // The result of the run made when the library was loaded (false if it has not run).
  static bool LoadTimeSelfTestPassed();

  friend bool operator==(const ClassId& a, const ClassId& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const ClassId& a, const ClassId& b) { return a.Compare(b) != 0; }
  friend bool operator<(const ClassId& a, const ClassId& b) { return a.Compare(b) < 0; }

 private:
  void DropText();

  GUID mGuid;
  mutable char* mText = nullptr;  // 39 bytes once formatted
};

// A GUID's fields as values, with conversions to network byte order (RFC 4122) and lower-case
// text. The all-zero value is the nil GUID.
struct NetworkGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  NetworkGuid() = default;
  explicit NetworkGuid(const GUID& guid);

  // A new random value.
  static NetworkGuid New();
  // An optional '{', then the 8-4-4-4-12 hexadecimal groups separated by '-' (either case). Anything
  // else gives the nil value. What follows the last digit is not looked at.
  static NetworkGuid Parse(std::string_view text);
  static NetworkGuid FromBytes(const std::uint8_t bytes[16]);
  // "{" + the 16 bytes as lower-case digit pairs grouped 4-2-2-2-6 + "}".
  static std::string FormatBytes(const std::uint8_t bytes[16]);

  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
  std::string Format() const;
  // Data1, Data2 and Data3 big-endian, then Data4.
  std::array<std::uint8_t, 16> ToBytes() const;
  GUID ToGuid() const;

  bool IsNil() const;
  // -1 for nil; otherwise the RFC 4122 variant from the top bits of Data4[0]: 0, 2, 6 or 7.
  int Variant() const;
  // Variant first (nil lowest), then Data1, Data2, Data3 and the Data4 bytes, all unsigned.
  bool Less(const NetworkGuid& other) const;

  friend bool operator==(const NetworkGuid& a, const NetworkGuid& b);
  friend bool operator!=(const NetworkGuid& a, const NetworkGuid& b) { return !(a == b); }
};

}  // namespace sys
