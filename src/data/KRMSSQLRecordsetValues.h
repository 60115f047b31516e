#pragma once

// Text rules of the table data cursor's value handling, kept apart so they
// can be checked on their own.

#include <optional>

#include "frame/KRExport.h"
#include "frame/KRString.h"

namespace kr {

// A date and time read from a text; fraction holds the digits after the
// seconds' full stop as written (at most nine).
struct DateTimeText {
  bool hasDate = false;
  bool hasTime = false;
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  KRString fraction;
};

// Reads "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD", optionally followed by a
// blank or "T" and "hh:mm[:ss[.fffffff]]", or a time of day alone. A trailing
// "Z" or zone offset is not accepted. nullopt for anything else.
KRMSSQL_API std::optional<DateTimeText> ParseDateTimeText(KRStringView text);

// The text a value of a date or time column is stored with (type compared
// ignoring letter case): DATETIME and SMALLDATETIME take their replacement
// date when the date lies before their range; DATETIME2 and DATE keep the
// years 1 to 9999; the fraction keeps up to 3 digits for DATETIME and 7 for
// DATETIME2 and TIME. nullopt when the text is not read as a date (it is then
// stored as given).
KRMSSQL_API std::optional<KRString> NormalizeDateTimeText(KRStringView text, KRStringView sqlType);

// The text a value of a date or time column (type compared ignoring letter
// case) is sent to the server with, in a form it reads alike under every
// DATEFORMAT and language: "yyyy-mm-ddThh:mm:ss[.f]" with an offset or Z
// kept, a day without a time "yyyymmdd", and for TIME "hh:mm:ss[.f]". 24:00
// is 00:00 of the next day; the fraction is kept as given. nullopt when the
// text names a moment after 24:00 or a day after the year 9999; a text that
// is not read as a date (a function name, "Infinity") is returned as it is.
KRMSSQL_API std::optional<KRString> SentDateTimeText(KRStringView text, KRStringView sqlType);
// The same written into sent, whose room is reused; false where nullopt.
KRMSSQL_API bool SentDateTimeTextInto(KRStringView text, KRStringView sqlType, KRString& sent);
// The same by the general rules alone, without the quick reading of the
// common "yyyy-mm-dd[ hh:mm:ss]" forms (which must give the same texts).
KRMSSQL_API bool GeneralSentDateTimeText(KRStringView text, KRStringView sqlType, KRString& sent);

// "hh:mm:ss[.f]" of a time-of-day text (24:00 read as 00:00); nullopt when not read.
KRMSSQL_API std::optional<KRString> NormalizeTimeText(KRStringView text);

// Whether a date or time text names a moment after 24:00 of its day
// ("2020-01-02 24:01"): 24:00 itself is midnight of the next day, anything
// later is no time.
KRMSSQL_API bool IsPastHour24(KRStringView text);

// The text a value of a number or BIT column is sent or written with (type
// compared ignoring letter case), or nullopt when the text is no value of
// that type. Integer types take an optional sign and digits (a fraction of
// zeros only; no "," which may be a thousands separator) within their range;
// BIT takes "true", "false" or an integer (any other than 0 is 1); the other
// number types take a number with "," or "." as decimal separator.
KRMSSQL_API std::optional<KRString> CheckedNumberText(KRStringView text, KRStringView sqlType);

// The kinds of number column CheckedNumberText tells apart, so that a caller
// checking many values of one column reads the type's name once.
enum class NumberKind { Bit, TinyInt, SmallInt, Int, BigInt, Other };
KRMSSQL_API NumberKind NumberKindOf(KRStringView sqlType);
KRMSSQL_API std::optional<KRString> CheckedNumberText(KRStringView text, NumberKind kind);
// The same written into out, whose room is reused; false where nullopt (out
// is then left in no particular state).
KRMSSQL_API bool CheckNumberTextInto(KRStringView text, NumberKind kind, KRString& out);

// A 32-digit uniqueidentifier text without dashes gets them (8-4-4-4-12).
KRMSSQL_API KRString NormalizeGuidText(KRStringView text);

}  // namespace kr
