#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/KRExport.h"

// The library's wide text: UTF-16, as the host's wide strings and unixODBC's
// SQLWCHAR are. A text of n characters occupies 2n bytes.
using KRString = std::u16string;
using KRStringView = std::u16string_view;
using KRStringList = std::vector<KRString>;

namespace kr {

// UTF-8 <-> UTF-16. Characters outside the Basic Multilingual Plane travel as
// surrogate pairs; malformed input becomes U+FFFD and never reads past the end.
KRMSSQL_API KRString FromUtf8(std::string_view utf8);
KRMSSQL_API std::string ToUtf8(KRStringView text);
// The same conversions into a caller's buffer, returning the units / bytes
// written: out needs room for utf8.size() code units, resp. 3 * text.size()
// bytes (a surrogate pair takes 4 bytes for its 2 units).
KRMSSQL_API size_t DecodeUtf8(std::string_view utf8, char16_t* out);
KRMSSQL_API size_t EncodeUtf8(KRStringView text, char* out);
// ASCII-only widening/narrowing (bytes above 0x7F map to themselves / '?').
KRMSSQL_API KRString FromAscii(std::string_view text);
KRMSSQL_API std::string ToAscii(KRStringView text);

// White space: blank, tab, CR, LF, VT, FF.
KRMSSQL_API bool IsSpace(char16_t c);
KRMSSQL_API KRString Trim(KRStringView text);
KRMSSQL_API KRString TrimLeft(KRStringView text);
KRMSSQL_API KRString TrimRight(KRStringView text);

// Case mapping of the Latin-1, Latin Extended-A, Greek and Cyrillic letters
// (enough for identifiers and keywords; no locale involved).
KRMSSQL_API char16_t ToUpper(char16_t c);
KRMSSQL_API char16_t ToLower(char16_t c);
KRMSSQL_API KRString ToUpper(KRStringView text);
KRMSSQL_API KRString ToLower(KRStringView text);
KRMSSQL_API int CompareNoCase(KRStringView a, KRStringView b);
KRMSSQL_API bool EqualsNoCase(KRStringView a, KRStringView b);

// Position of needle in text at or after from, or KRString::npos.
KRMSSQL_API size_t Find(KRStringView text, KRStringView needle, size_t from = 0);
KRMSSQL_API size_t FindNoCase(KRStringView text, KRStringView needle, size_t from = 0);
KRMSSQL_API bool Contains(KRStringView text, KRStringView needle);
KRMSSQL_API bool StartsWith(KRStringView text, KRStringView prefix);
KRMSSQL_API bool EndsWith(KRStringView text, KRStringView suffix);
// Replaces every occurrence of from (non-empty) by to; returns the count.
KRMSSQL_API size_t ReplaceAll(KRString& text, KRStringView from, KRStringView to);
KRMSSQL_API KRString Replaced(KRStringView text, KRStringView from, KRStringView to);
KRMSSQL_API KRStringList Split(KRStringView text, char16_t separator);
KRMSSQL_API KRString Join(const KRStringList& parts, KRStringView separator);

// Number parsing of a whole text (blanks around allowed); nullopt when the
// text is not such a number or does not fit.
KRMSSQL_API std::optional<int64_t> ParseInt(KRStringView text);
KRMSSQL_API std::optional<double> ParseDouble(KRStringView text);
// Leading-number parsing as the C library's atoi/wcstod do: stops at the first
// character that does not fit, 0 when there is no number.
KRMSSQL_API int64_t LeadingInt(KRStringView text);
KRMSSQL_API double LeadingDouble(KRStringView text);

// Decimal text of whole numbers.
KRMSSQL_API KRString ToText(int64_t value);
KRMSSQL_API KRString ToTextU(uint64_t value);
// Shortest text that reads back as the same double ("1.5", "1e-10", "0").
KRMSSQL_API std::string DoubleToShortest(double value);
KRMSSQL_API std::string FloatToShortest(float value);

// Identifier and literal quoting for T-SQL text.
// [name] with every ']' doubled.
KRMSSQL_API KRString QuoteIdentifier(KRStringView name);
// Every ']' doubled (no surrounding brackets): a name inside "[...]" of a template.
KRMSSQL_API KRString EscapeIdentifier(KRStringView name);
// The schema a statement names: the given one, "dbo" when it is empty.
KRMSSQL_API KRString SchemaOrDbo(KRStringView schema);
// [schema].[name], each part bracketed with ']' doubled; an empty schema is dbo.
KRMSSQL_API KRString QualifiedName(KRStringView schema, KRStringView name);
// Every apostrophe doubled (no surrounding quotes).
KRMSSQL_API KRString EscapeLiteral(KRStringView text);
// 'text' with every apostrophe doubled.
KRMSSQL_API KRString QuoteLiteral(KRStringView text);

}  // namespace kr
