#pragma once

#include <cstdint>

// Kind of a value (and of a column's data).
enum DataTypes : int32_t {
  DT_UNDEFINED = -1,
  DT_BINARY = 1,
  DT_STRING = 2,
  DT_NUMBER = 3,
  DT_BOOLEAN = 4,
  DT_DATETIME = 5,
};

// Encoding of a value's bytes.
enum CharSets : int32_t {
  CS_UTF8 = 1,
  CS_LATIN1 = 2,
  CS_LATIN2 = 3,
  CS_LATIN5 = 4,
  CS_LATIN7 = 5,
  CS_ARMSCII8 = 6,
  CS_ASCII = 7,
  CS_CP1250 = 8,
  CS_CP1251 = 9,
  CS_CP1256 = 10,
  CS_CP1257 = 11,
  CS_CP850 = 12,
  CS_CP852 = 13,
  CS_CP866 = 14,
  CS_DEC8 = 15,
  CS_GEOSTD8 = 16,
  CS_GREEK = 17,
  CS_HEBREW = 18,
  CS_HP8 = 19,
  CS_KEYBCS2 = 20,
  CS_KOI8R = 21,
  CS_KOI8U = 22,
  CS_MACCE = 23,
  CS_MACROMAN = 24,
  CS_SWE7 = 25,
  CS_TIS620 = 26,
  CS_UTF8MB4 = 27,
  CS_UNICODE = 1000,
};
