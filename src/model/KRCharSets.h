#pragma once

// Character-set tables and text conversion between the sets of CharSets.
// Internal to the library (the variant and its tests use it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/KRDataTypes.h"

namespace kr::charsets {

struct CharSetTable {
  CharSets charset;
  const uint32_t* table;  // 256 code points, 0 for no character
};

// Generated data (KRCharSetTables.cpp).
extern const CharSetTable kTables[];
extern const size_t kTableCount;
// The system's ANSI code page: on Linux there is none, so it is Windows-1252,
// the Western default of the host's home platform, its five unassigned bytes
// kept as the C1 controls of the same value. CS_LATIN1 uses it in every
// direction, so a byte reads as one character however it is converted.
extern const uint32_t kAnsiCodePage[256];

enum class Encoding { Utf16, Utf8, SingleByte };
Encoding EncodingOf(CharSets charset);

// The 256-entry table of a single-byte set; any value without a table of
// its own (unknown values included) uses the CS_LATIN1 table.
const uint32_t* TableOf(CharSets charset);

// A reverse map: the byte of every UTF-16 code unit ('?' where the set has none).
struct ReverseMap {
  CharSets charset;
  unsigned char bytes[65536];
};

// The reverse map of a single-byte set from the process-wide ring of five
// places (built on a miss into the next place in turn). The map stays valid
// for as long as the caller holds it, even once the ring has moved on.
std::shared_ptr<const ReverseMap> GetReverseMap(CharSets charset);
// Empties the ring and restarts it at its first place (for tests).
void ResetReverseMaps();
// How many maps have been built since start, and the set each place holds
// (0 for an empty place), for tests.
uint64_t ReverseMapBuildCount();
std::array<int32_t, 5> ReverseMapPlaces();

// Conversion of len bytes of src (in `from`, no terminator needed) to `to`.
// UTF-16 travels as little-endian code units; CS_UTF8MB4 is taken as UTF-8
// on both sides. ConvertedCapacity is the room `out` needs; Convert returns
// the bytes written. out must be aligned for char16_t when `to` is CS_UNICODE.
size_t ConvertedCapacity(size_t len, CharSets from, CharSets to);
size_t Convert(const unsigned char* src, size_t len, CharSets from, CharSets to, unsigned char* out);
// The same, appending the result to out.
void Convert(const unsigned char* src, size_t len, CharSets from, CharSets to, std::string& out);

}  // namespace kr::charsets
