#include "catalog/KRIdentifierNames.h"

#include <cstdint>

namespace kr {

KRString IdentifierInLiteral(KRStringView name) { return EscapeLiteral(QuoteIdentifier(name)); }

KRString FitIdentifier(KRString name) {
  if (name.size() <= kMaxIdentifierLength) return name;
  // 32-bit FNV-1a over the UTF-16 code units.
  uint32_t hash = 2166136261u;
  for (char16_t unit : name) {
    hash ^= static_cast<uint32_t>(unit);
    hash *= 16777619u;
  }
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  KRString suffix = u"_";
  for (int shift = 28; shift >= 0; shift -= 4) suffix += kDigits[(hash >> shift) & 0xF];
  size_t keep = kMaxIdentifierLength - suffix.size();
  // Never between the two halves of a surrogate pair.
  if (keep > 0 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
  name.resize(keep);
  return name + suffix;
}

KRString FullTableName(KRStringView schema, KRStringView table) {
  return QuoteIdentifier(schema) + u"." + QuoteIdentifier(table);
}

}  // namespace kr
