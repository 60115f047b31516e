/*
 * Works out how many bytes a fixed-size column adds to an index key and which key limits a server
 * applies. HasWideNonclusteredKeys reduces a version text to one flag, which MaxKeyBytes and
 * MaxKeyColumns take as their wide argument. The functions share no state, so they can be called
 * in any order.
 */
#include "types/KRMSSQLKeyLimits.h"

namespace kr {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t FixedKeyBytes(KRStringView sqlType, int32_t length, int32_t precision) {
  // The name must come without arguments: "int" matches, but "DECIMAL(18,2)" equals no name below
  // and gives 0.
  const KRString type = ToUpper(sqlType);
  const int32_t n = length > 0 ? length : 1;
  if (type == u"TINYINT" || type == u"BIT") return 1;
  if (type == u"SMALLINT") return 2;
  if (type == u"INT" || type == u"REAL" || type == u"SMALLMONEY" || type == u"SMALLDATETIME") return 4;
  if (type == u"BIGINT" || type == u"MONEY" || type == u"DATETIME" || type == u"TIMESTAMP" || type == u"ROWVERSION")
    return 8;
  if (type == u"FLOAT") return precision > 0 && precision <= 24 ? 4 : 8;
  if (type == u"DATE") return 3;
  if (type == u"TIME" || type == u"DATETIME2" || type == u"DATETIMEOFFSET") {
    // The fractional digits as the column's type is written: the precision,
    // else the length; without a usable count the bare type has 7.
    int32_t digits = precision != 0 ? precision : length;
    if (digits < 0 || digits > 7) digits = 7;
    // With 3 digits the time part takes 4 bytes, so TIME is 4, DATETIME2 adds the date for 7, and
    // DATETIMEOFFSET adds date and offset for 9.
    const int32_t time = digits <= 2 ? 3 : digits <= 4 ? 4 : 5;
    return type == u"TIME" ? time : type == u"DATETIME2" ? time + 3 : time + 5;
  }
  if (type == u"UNIQUEIDENTIFIER") return 16;
  if (type == u"DECIMAL" || type == u"NUMERIC") {
    // Without a precision the server's default of 18 applies, which gives 9 bytes.
    const int32_t digits = precision > 0 ? precision : 18;
    return digits <= 9 ? 5 : digits <= 19 ? 9 : digits <= 28 ? 13 : 17;
  }
  if (type == u"CHAR" || type == u"BINARY") return n;
  if (type == u"NCHAR") return 2 * n;
  return 0;
}

bool HasWideNonclusteredKeys(KRStringView version) {
  const KRString text = ToLower(version);
  // Azure is tested before the numbers, because a number below 13 in the same text would otherwise
  // answer false.
  if (text.empty() || Contains(text, u"azure")) return true;
  // A product year ("SQL Server 2014").
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] != u'2' || text[i + 1] != u'0' || !IsDigit(text[i + 2]) || !IsDigit(text[i + 3])) continue;
    // The four digits must stand alone, so "12016" and "20160" are not read as years.
    if (i > 0 && IsDigit(text[i - 1])) continue;
    if (i + 4 < text.size() && IsDigit(text[i + 4])) continue;
    const int year = 2000 + (text[i + 2] - u'0') * 10 + (text[i + 3] - u'0');
    return year >= 2016;
  }
  // A product version ("12.0.2000.8"): 13 is the 2016 generation.
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  size_t end = i;
  while (end < text.size() && IsDigit(text[end])) ++end;
  // "11.0.3000.0" has no year and gives 11, so false; a first number with no dot after it falls
  // through to true.
  if (end > i && end < text.size() && text[end] == u'.') return LeadingInt(text.substr(i, end - i)) >= 13;
  return true;
}

// The wide flag raises only the nonclustered limit; a clustered key stays at 900.
int32_t MaxKeyBytes(bool clustered, bool wide) { return clustered || !wide ? 900 : 1700; }

int32_t MaxKeyColumns(bool clustered, bool wide) { return clustered || !wide ? 16 : 32; }

}  // namespace kr
