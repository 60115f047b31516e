#include "model/KRCharSets.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include "frame/KRString.h"

namespace kr::charsets {

namespace {

constexpr unsigned char kUnknown = '?';

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Per-table forms derived once from the generated code points: UTF-16 units
// and UTF-8 byte runs, with '?' already standing where a byte has no
// character, so the conversion loops are plain lookups.
struct Utf8Run {
  unsigned char length;
  unsigned char bytes[3];
};

struct DerivedTable {
  const uint32_t* table = nullptr;
  bool asciiSame = false;  // bytes 1 to 127 stand for themselves
  char16_t utf16[256];
  Utf8Run utf8[256];
};

void Derive(const uint32_t* table, DerivedTable& d) {
  d.table = table;
  d.asciiSame = true;
  for (uint32_t b = 1; b < 128; ++b) d.asciiSame = d.asciiSame && table[b] == b;
  for (int b = 0; b < 256; ++b) {
    uint32_t cp = table[b] ? table[b] : kUnknown;
    if (cp > 0xFFFF) cp = kUnknown;  // no single-byte set reaches past the BMP
    d.utf16[b] = static_cast<char16_t>(cp);
    Utf8Run& r = d.utf8[b];
    if (cp < 0x80) {
      r.length = 1;
      r.bytes[0] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
      r.length = 2;
      r.bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      r.bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      r.length = 3;
      r.bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      r.bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      r.bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
  }
}

// Index by CharSets value.
constexpr size_t kSlots = 32;

struct Derived {
  std::array<DerivedTable, kSlots> bySet{};
  const uint32_t* latin1 = nullptr;
  Derived() {
    for (size_t i = 0; i < kTableCount; ++i) {
      size_t v = static_cast<size_t>(kTables[i].charset);
      if (v < kSlots) Derive(kTables[i].table, bySet[v]);
      if (kTables[i].charset == CS_LATIN1) latin1 = kTables[i].table;
    }
  }
};

const Derived& TheDerived() {
  static const Derived d;
  return d;
}

// The derived table of a single-byte set, or of the CS_LATIN1 table for
// any value without one.
const DerivedTable& DerivedOf(CharSets charset) {
  const Derived& d = TheDerived();
  auto v = static_cast<uint32_t>(charset);
  if (v > 0 && v < kSlots && d.bySet[v].table) return d.bySet[v];
  return d.bySet[CS_LATIN1];
}

// The set whose map stands in the ring for `charset`.
CharSets MapKey(CharSets charset) {
  const Derived& d = TheDerived();
  auto v = static_cast<uint32_t>(charset);
  if (v > 0 && v < kSlots && d.bySet[v].table) return charset;
  return CS_LATIN1;
}

struct Ring {
  std::mutex mutex;
  std::shared_ptr<const ReverseMap> places[5];
  size_t next = 0;
  uint64_t builds = 0;
};

Ring& TheRing() {
  static Ring* ring = new Ring;  // outlives every static that converts text at exit
  return *ring;
}

std::shared_ptr<const ReverseMap> BuildMap(CharSets key) {
  auto map = std::make_shared<ReverseMap>();
  map->charset = key;
  std::memset(map->bytes, kUnknown, sizeof map->bytes);
  const uint32_t* table = DerivedOf(key).table;
  // Ascending byte order: when two bytes share a code point the higher wins.
  for (int b = 0; b < 256; ++b) {
    uint32_t cp = table[b];
    if (cp != 0 && cp <= 0xFFFF) map->bytes[cp] = static_cast<unsigned char>(b);
  }
  return map;
}

char16_t LoadUnit(const unsigned char* p) {
  char16_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

// UTF-16 code units to a single-byte set, one byte per code unit (a surrogate
// pair of wide text gives two "?"). Text decoded from UTF-8 passes
// pairsAsOne: there a character outside the Basic Multilingual Plane was one
// code point and gives one "?", never the character its low 16 bits name.
size_t Utf16ToSingle(const char16_t* s, size_t n, const ReverseMap& map, unsigned char* o, bool pairsAsOne) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = s[i];
    if (pairsAsOne && IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      o[k++] = kUnknown;
      ++i;
      continue;
    }
    o[k++] = map.bytes[u];
  }
  return k;
}

// UTF-16 input as aligned code units (copied only when src is misaligned).
std::u16string_view Units(const unsigned char* src, size_t len, std::u16string& copy) {
  size_t n = len / 2;
  if (reinterpret_cast<uintptr_t>(src) % alignof(char16_t) == 0) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(src), n);
  }
  copy.resize(n);
  for (size_t i = 0; i < n; ++i) copy[i] = LoadUnit(src + 2 * i);
  return copy;
}

}  // namespace

Encoding EncodingOf(CharSets charset) {
  switch (charset) {
    case CS_UNICODE: return Encoding::Utf16;
    case CS_UTF8:
    case CS_UTF8MB4: return Encoding::Utf8;
    default: return Encoding::SingleByte;
  }
}

const uint32_t* TableOf(CharSets charset) { return DerivedOf(charset).table; }

std::shared_ptr<const ReverseMap> GetReverseMap(CharSets charset) {
  CharSets key = MapKey(charset);
  Ring& ring = TheRing();
  std::lock_guard<std::mutex> lock(ring.mutex);
  for (const auto& place : ring.places) {
    if (place && place->charset == key) return place;
  }
  // A miss takes the next place in turn, whatever it holds; holders of the
  // map it held keep their own reference.
  auto map = BuildMap(key);
  ring.places[ring.next] = map;
  ring.next = (ring.next + 1) % 5;
  ++ring.builds;
  return map;
}

void ResetReverseMaps() {
  Ring& ring = TheRing();
  std::lock_guard<std::mutex> lock(ring.mutex);
  for (auto& place : ring.places) place.reset();
  ring.next = 0;
}

uint64_t ReverseMapBuildCount() {
  Ring& ring = TheRing();
  std::lock_guard<std::mutex> lock(ring.mutex);
  return ring.builds;
}

std::array<int32_t, 5> ReverseMapPlaces() {
  Ring& ring = TheRing();
  std::lock_guard<std::mutex> lock(ring.mutex);
  std::array<int32_t, 5> sets{};
  for (size_t i = 0; i < 5; ++i) sets[i] = ring.places[i] ? ring.places[i]->charset : 0;
  return sets;
}

size_t ConvertedCapacity(size_t len, CharSets from, CharSets to) {
  const Encoding source = EncodingOf(from);
  const Encoding target = EncodingOf(to);
  if (target == Encoding::Utf16) return source == Encoding::Utf16 ? len : 2 * len;
  if (target == Encoding::Utf8) return source == Encoding::Utf16 ? 3 * (len / 2) : 3 * len;
  return source == Encoding::Utf16 ? len / 2 : len;
}

size_t Convert(const unsigned char* src, size_t len, CharSets from, CharSets to, unsigned char* out) {
  const Encoding source = EncodingOf(from);
  const Encoding target = EncodingOf(to);
  if (len == 0) return 0;

  if (source == Encoding::Utf16) {
    std::u16string copy;
    std::u16string_view units = Units(src, len, copy);
    if (target == Encoding::Utf16) {
      std::memcpy(out, units.data(), units.size() * 2);
      return units.size() * 2;
    }
    if (target == Encoding::Utf8) return EncodeUtf8(units, reinterpret_cast<char*>(out));
    return Utf16ToSingle(units.data(), units.size(), *GetReverseMap(to), out, false);
  }

  if (source == Encoding::Utf8) {
    std::string_view bytes(reinterpret_cast<const char*>(src), len);
    if (target == Encoding::Utf8) {
      std::memcpy(out, src, len);
      return len;
    }
    if (target == Encoding::Utf16) return 2 * DecodeUtf8(bytes, reinterpret_cast<char16_t*>(out));
    std::u16string wide(len, u'\0');
    wide.resize(DecodeUtf8(bytes, wide.data()));
    return Utf16ToSingle(wide.data(), wide.size(), *GetReverseMap(to), out, true);
  }

  // A single-byte source.
  if (target == Encoding::Utf16) {
    const char16_t* wide = DerivedOf(from).utf16;
    char16_t* o = reinterpret_cast<char16_t*>(out);
    for (size_t i = 0; i < len; ++i) o[i] = wide[src[i]];
    return 2 * len;
  }
  if (target == Encoding::Utf8) {
    const Utf8Run* runs = DerivedOf(from).utf8;
    size_t k = 0;
    size_t i = 0;
    // Whole ASCII words are copied as they are, for the sets whose bytes 1 to
    // 127 stand for themselves (not CS_ASCII's 127 or SWE7's letters).
    const bool asciiSame = DerivedOf(from).asciiSame;
    for (; i < len; ++i) {
      if (asciiSame) {
        while (i + 8 <= len) {
          uint64_t w;
          std::memcpy(&w, src + i, 8);
          // No byte above 0x7F and none zero (byte 0 stands for no character).
          if ((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) break;
          std::memcpy(out + k, &w, 8);
          i += 8;
          k += 8;
        }
        if (i >= len) break;
      }
      const Utf8Run& r = runs[src[i]];
      if (r.length == 1) {
        out[k++] = r.bytes[0];
      } else if (r.length == 2) {
        out[k] = r.bytes[0];
        out[k + 1] = r.bytes[1];
        k += 2;
      } else {
        out[k] = r.bytes[0];
        out[k + 1] = r.bytes[1];
        out[k + 2] = r.bytes[2];
        k += 3;
      }
    }
    return k;
  }
  // Single-byte to single-byte: one translation table for the pair.
  const uint32_t* table = DerivedOf(from).table;
  auto map = GetReverseMap(to);
  unsigned char translate[256];
  for (int b = 0; b < 256; ++b) {
    uint32_t cp = table[b];
    translate[b] = (cp == 0 || cp > 0xFFFF) ? kUnknown : map->bytes[cp];
  }
  for (size_t i = 0; i < len; ++i) out[i] = translate[src[i]];
  return len;
}

void Convert(const unsigned char* src, size_t len, CharSets from, CharSets to, std::string& out) {
  // A buffer of char16_t keeps a UTF-16 result aligned.
  std::u16string buffer((ConvertedCapacity(len, from, to) + 1) / 2, u'\0');
  size_t n = Convert(src, len, from, to, reinterpret_cast<unsigned char*>(buffer.data()));
  out.append(reinterpret_cast<const char*>(buffer.data()), n);
}

}  // namespace kr::charsets
