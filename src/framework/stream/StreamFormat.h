// The constants of the binary stream layout: header words, record words, table framing and the
// limits the reader puts on what a stream may ask of it.
#pragma once

#include <cstdint>

namespace KEPCore::stream {

// Signature word: 0x5500AAAA with the version in bits 16-23.
inline constexpr std::uint32_t kSignature = 0x5500AAAAu;
inline constexpr std::uint32_t kSignatureMask = 0xFF00FFFFu;
inline constexpr std::uint32_t kCurrentVersion = 9;
inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kWrittenKind = 3;
// Offsets of the two table offsets in the header.
inline constexpr std::uint32_t kTableOffsetsPosition = 8;

// First version whose header carries kind and table offsets.
inline constexpr std::uint32_t kFirstTableVersion = 6;
// First version whose strings are UTF-16 string records.
inline constexpr std::uint32_t kFirstUtf16Version = 9;
// Kinds up to this one have an old class table: no flag word, no extension list.
inline constexpr std::uint32_t kLastOldKind = 2;
// A kind that forbids tables.
inline constexpr std::uint32_t kTablelessKind = 1;

// Record words of objects.
inline constexpr std::uint32_t kNullRecord = 0;
inline constexpr std::uint32_t kNewObjectBit = 0x80000000u;

// Dynamic ids with this bit are fixed module numbers, written as 0x80000000 | id.
inline constexpr std::uint16_t kFixedModuleBit = 0x8000u;
// KEPIds at or above this value are extension ids.
inline constexpr std::uint32_t kFirstExtensionId = 0xFFF80000u;

// Versions of the records inside the object directory and of string records.
inline constexpr std::uint32_t kDirectoryVersion = 1;
inline constexpr std::uint32_t kDirectoryEntryVersion = 1;
inline constexpr std::uint32_t kStringRecordVersion = 1;

// Limits on what a stream may ask of a reader. Counts are also checked against the bytes left.
// Class-table GUIDs become process-wide dynamic ids when used; this caps what one stream can add.
inline constexpr std::uint32_t kMaxClassTableEntries = 1024;
// Extension ids become process-wide temporary ids when used.
inline constexpr std::uint32_t kMaxExtensionIds = 1024;
// Objects nested inside objects being read.
inline constexpr std::uint32_t kMaxObjectDepth = 64;

}  // namespace KEPCore::stream
