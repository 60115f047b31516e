// The script target's literals and the copy's value texts are built by hand
// for speed. Each is compared here with the straightforward form it replaced
// (kept below as the reference), on edge values and on many generated ones:
// the script must not change by a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RowWriter.h"
#include "ScriptProvider.h"
#include "TypeChoice.h"
#include "connection/KRAdo.h"
#include "frame/KRDateLiteral.h"
#include "frame/KRSQLValue.h"
#include "frame/KRString.h"

namespace {

using kr::ado::ComError;
using kr::ado::Variant;

// ---------------------------------------------------------------------------
// The reference: parameter literals as strings of their own.

namespace reference {

// Everything but the three narrow text types counts as Unicode, so a GUID, for example, is written
// with the N prefix.
bool IsUnicodeType(int32_t type) {
  return type != kr::ado::adChar && type != kr::ado::adVarChar && type != kr::ado::adLongVarChar;
}

// adBoolean is absent because ParameterLiteral handles it earlier. The two float types are listed,
// but they too are caught by an earlier test there.
bool IsNumberType(int32_t type) {
  using namespace kr::ado;
  for (int32_t t : {adSmallInt, adInteger, adSingle, adDouble, adCurrency, adDecimal, adTinyInt, adUnsignedTinyInt,
                    adUnsignedSmallInt, adUnsignedInt, adBigInt, adUnsignedBigInt, adNumeric, adVarNumeric})
    if (type == t) return true;
  return false;
}

// An empty text counts as ASCII.
bool IsAscii(const KRString& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// A text without carriage return, line feed, null or "$(" becomes one quoted literal. Any other is
// cut into pieces joined by plus signs, and those pieces carry the N prefix whatever the unicode
// argument says. For example, a, CR, LF, b becomes N'a'+NCHAR(13)+NCHAR(10)+N'b'.
KRString TextLiteral(const KRString& text, bool unicode) {
  const KRString open = unicode ? u"N'" : u"'";
  bool plain = text.find(u'\r') == KRString::npos && text.find(u'\n') == KRString::npos &&
               text.find(u'\0') == KRString::npos && text.find(u"$(") == KRString::npos;
  if (plain) return open + kr::EscapeLiteral(text) + u"'";
  KRString out;
  KRString piece;
  auto flush = [&]() {
    // Two breaks in a row, or a break at the start, leave an empty piece, which must not add an
    // N'' or a stray plus sign.
    if (piece.empty()) return;
    if (!out.empty()) out += u"+";
    out += u"N'" + kr::EscapeLiteral(piece) + u"'";
    piece.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n' || c == u'\0') {
      flush();
      if (!out.empty()) out += u"+";
      out += c == u'\r' ? u"NCHAR(13)" : c == u'\n' ? u"NCHAR(10)" : u"NCHAR(0)";
    } else {
      piece += c;
      // Cutting after the dollar sign keeps "$(" from appearing in the script, where sqlcmd would
      // read it as a variable: $(x) becomes N'$'+N'(x)'. A dollar sign followed by anything else
      // stays in its piece.
      if (c == u'$' && i + 1 < text.size() && text[i + 1] == u'(') flush();
    }
  }
  flush();
  // SQL Server cuts a sum of ordinary NVARCHAR strings at 4000 characters. A first term of type
  // NVARCHAR(MAX) makes the whole sum MAX. The length is that of the source text in UTF-16 units,
  // and an unsplit text has returned before this point.
  if (text.size() > 4000) out = u"CAST(N'' AS NVARCHAR(MAX))+" + out;
  return out;
}

// Gives the trimmed number with points for commas, so "1,5" becomes "1.5". The error quotes the
// text as it came, blanks included.
KRString CheckedNumber(const KRString& text) {
  KRString t = kr::Trim(text);
  if (!kr::IsNumberText(t)) throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The value " + text + u" is not a number.");
  kr::ReplaceAll(t, u",", u".");
  return t;
}

bool IsFloatType(int32_t type) { return type == kr::ado::adDouble || type == kr::ado::adSingle; }

// Writes the shortest digits that read back as the same number, in scientific form: 0.1 gives
// 1E-01. With single set the value is narrowed first, so the digits are those of the float and not
// of its longer double.
KRString DoubleText(double d, bool single) {
  if (!std::isfinite(d)) throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"SQL Server holds no infinite or NaN number.");
  char buf[64];
  std::to_chars_result r{};
  if (single) {
    const float f = static_cast<float>(d);
    // A second check is needed after narrowing: 1e39 is finite as a double but lies beyond the
    // largest float.
    if (!std::isfinite(f))
      throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The value " + kr::FromAscii(kr::DoubleToShortest(d)) +
                                                       u" lies outside the range of a REAL.");
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  }
  // std::to_chars writes no closing zero, so the end comes from r.ptr.
  std::string text(buf, r.ptr);
  std::replace(text.begin(), text.end(), 'e', 'E');
  return kr::FromAscii(text);
}

// A text can look like a number and still give no double, which is the second error here. For a
// REAL, DoubleText then applies the narrower range.
KRString FloatFromText(const KRString& text, bool single) {
  const KRString number = CheckedNumber(text);
  std::optional<double> d = kr::ParseDouble(number);
  if (!d) throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The value " + text + u" lies outside the range of a FLOAT.");
  return DoubleText(*d, single);
}

// The kind of the stored value picks the branch. The parameter's own type matters only for
// decimals and strings, so an R8 value in an adSingle parameter is still written as a double.
KRString ParameterLiteral(const kr::ado::Parameter& parameter) {
  const Variant& v = parameter.GetValue();
  const int32_t type = parameter.GetType();
  switch (v.vt()) {
    case kr::ado::VT_EMPTY:
    case kr::ado::VT_NULL:
      return u"NULL";
    case kr::ado::VT_BOOL:
      return v.BoolValue() ? u"1" : u"0";
    case kr::ado::VT_I1:
    case kr::ado::VT_I2:
    case kr::ado::VT_I4:
    case kr::ado::VT_I8:
    case kr::ado::VT_INT:
    case kr::ado::VT_UI1:
    case kr::ado::VT_UI2:
    case kr::ado::VT_UI4:
    case kr::ado::VT_UINT:
      return kr::ToText(v.AsInt64());
    case kr::ado::VT_UI8:
      // Kept apart from the other integers because values above the largest int64_t would not
      // survive AsInt64.
      return kr::ToTextU(v.AsUInt64());
    case kr::ado::VT_R4:
      return DoubleText(v.AsDouble(), true);
    case kr::ado::VT_R8:
      return DoubleText(v.AsDouble(), false);
    case kr::ado::VT_CY: {
      int64_t s = v.CyScaled();
      // Negating as unsigned also works for the smallest int64_t, whose magnitude no int64_t can
      // hold. The sign is printed on its own, since -1 has a whole part of 0 and must still read
      // -0.0001.
      uint64_t a = s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", s < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                    static_cast<unsigned long long>(a % 10000));
      return kr::FromAscii(buf);
    }
    case kr::ado::VT_DECIMAL:
      // For a float column the decimal goes through a double and comes out in scientific form. For
      // other types its own digits are kept.
      if (IsFloatType(type)) return FloatFromText(v.Text(), type == kr::ado::adSingle);
      return CheckedNumber(v.Text());
    case kr::ado::VT_DATE: {
      kr::ado::DateParts p;
      if (!kr::ado::DateToParts(v.DateValue(), p))
        throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The date lies outside the years 100 to 9999.");
      char buf[40];
      // The form with T between day and time is read the same under every language setting of the
      // server. Nanoseconds are cut to milliseconds, not rounded: 7999999 gives .007.
      std::snprintf(buf, sizeof buf, "'%04d-%02d-%02dT%02d:%02d:%02d.%03d'", p.year, p.month, p.day, p.hour, p.minute,
                    p.second, p.nanosecond / 1000000);
      return kr::FromAscii(buf);
    }
    case kr::ado::VT_BSTR: {
      const KRString& text = v.Text();
      // The words are tried before the number check, which would refuse them. " TRUE " gives 1,
      // "2" gives 1 and "0.0" gives 0. Blank text has no NULL rule here, unlike the number types
      // below.
      if (type == kr::ado::adBoolean) {
        KRString t = kr::Trim(text);
        if (kr::EqualsNoCase(t, u"true")) return u"1";
        if (kr::EqualsNoCase(t, u"false")) return u"0";
        KRString n = CheckedNumber(t);
        return kr::LeadingDouble(n) != 0 ? u"1" : u"0";
      }
      // This must come before the IsNumberType test, which would accept the float types too and
      // write their text without going through a double.
      if (IsFloatType(type))
        return kr::Trim(text).empty() ? KRString(u"NULL") : FloatFromText(text, type == kr::ado::adSingle);
      if (IsNumberType(type)) return kr::Trim(text).empty() ? KRString(u"NULL") : CheckedNumber(text);
      // A date text gets the N prefix only for characters outside ASCII, where the other
      // non-narrow types below get it regardless.
      if (type == kr::ado::adDate || type == kr::ado::adDBDate || type == kr::ado::adDBTimeStamp)
        return TextLiteral(kr::NeutralDateText(text), !IsAscii(text));
      // Even a narrow column gets the N prefix when the text has characters outside ASCII, since a
      // literal without it is read in the database's code page and could lose them.
      return TextLiteral(text, IsUnicodeType(type) || !IsAscii(text));
    }
    case kr::ado::VT_ARRAY | kr::ado::VT_UI1: {
      static const char16_t* hex = u"0123456789ABCDEF";
      KRString out = u"0x";
      // The high half of each byte comes first, so 0x0F gives "0F". No bytes at all leave a bare
      // 0x, which is an empty binary value.
      for (uint8_t b : v.Bytes()) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out;
    }
    default:
      throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"A parameter value of this type cannot be written into a script.");
  }
}

// The copy's date text through std::string and snprintf.
std::string DateLiteral(const krtool::SourceDate& d, const std::string& type) {
  const bool timeOnly = type == "time";
  const bool dateOnly = type == "date";
  // The number of fraction digits kept at most. Longer fractions are cut, not rounded: "12345678"
  // becomes "1234567", or "123" for a datetime. Shorter ones are not filled up.
  const size_t digits = type == "datetime" || type == "smalldatetime" ? 3 : 7;
  if (d.hasDate && !timeOnly) {
    // Year, month and day in one number compare in calendar order: 2079-06-06 gives 20790606, the
    // last day allowed, and the day after gives 20790607. A time column skips the check because
    // its day is not written.
    const int day = d.year * 10000 + d.month * 100 + d.day;
    if (type == "datetime" && day < 17530101) throw std::runtime_error("a day before 1753, which DATETIME cannot hold");
    if (type == "smalldatetime" && (day < 19000101 || day > 20790606))
      throw std::runtime_error("a day outside 1900-01-01 to 2079-06-06, which SMALLDATETIME cannot hold");
  }
  char buf[32];
  std::string out;
  if (d.hasDate && !timeOnly) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    out = buf;
  }
  // A time column gets a time even when the source has none. A date without a time stays a bare
  // day, and a date column given only a time yields an empty text.
  if ((d.hasTime && !dateOnly) || (timeOnly && !d.hasTime)) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
    // The blank separates day and time, so it is left out when no day was written.
    out += (out.empty() ? "" : " ") + std::string(buf);
    if (!d.fraction.empty()) out += "." + d.fraction.substr(0, digits);
  }
  return out;
}

}  // namespace reference

// What a literal call gives: the text, or the error it raises.
struct Outcome {
  bool failed = false;
  KRString text;  // the literal, or the error's description
  kr::ado::HRESULT error = 0;
  // Errors are compared by text and code as well, so a fast path that throws another message than
  // the reference counts as a difference.
  bool operator==(const Outcome& o) const { return failed == o.failed && text == o.text && error == o.error; }
};

// Only ComError becomes part of the outcome. Any other exception passes through and fails the
// test.
template <typename F>
Outcome Run(F f) {
  Outcome o;
  try {
    o.text = f();
  } catch (const ComError& e) {
    o.failed = true;
    o.text = e.Description();
    o.error = e.Error();
  }
  return o;
}

std::string Show(const KRString& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += "\\u" + std::to_string(static_cast<int>(c));
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

kr::ado::Parameter Param(int32_t type, Variant value) {
  kr::ado::Parameter p;
  p.SetType(type);
  p.SetValue(std::move(value));
  return p;
}

// Passes when both forms give the same literal or both raise the same error. The calls are wrapped
// in lambdas so that Run can catch what they throw.
void ExpectSameLiteral(const kr::ado::Parameter& p, const std::string& what) {
  const Outcome fast = Run([&] { return krtool::ParameterLiteral(p); });
  const Outcome kept = Run([&] { return reference::ParameterLiteral(p); });
  EXPECT_EQ(fast, kept) << what << " (type " << p.GetType() << "): written " << (fast.failed ? "error " : "")
                        << Show(fast.text) << ", before " << (kept.failed ? "error " : "") << Show(kept.text);
}

// The three date types and the GUID are here because their strings are written as quoted text too,
// though with other rules for the N prefix.
const int32_t kTextTypes[] = {kr::ado::adVarWChar, kr::ado::adWChar,   kr::ado::adLongVarWChar, kr::ado::adBSTR,
                              kr::ado::adVarChar,  kr::ado::adChar,    kr::ado::adLongVarChar,  kr::ado::adDate,
                              kr::ado::adDBDate,   kr::ado::adDBTimeStamp, kr::ado::adGUID};
// adBoolean and the two float types have branches of their own in the reference, so this list
// covers each way a string becomes a number.
const int32_t kNumberTypes[] = {kr::ado::adBigInt, kr::ado::adInteger, kr::ado::adDecimal, kr::ado::adNumeric,
                                kr::ado::adCurrency, kr::ado::adUnsignedBigInt, kr::ado::adDouble, kr::ado::adSingle,
                                kr::ado::adBoolean};

// The name becomes part of the test's name, so it must be unique in the suite and made of letters
// and digits, without blanks.
struct TextCase {
  const char* name;
  KRString text;
};

// GoogleTest finds this by argument type and prints the name, where it would otherwise dump the
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextLiterals : public ::testing::TestWithParam<TextCase> {};

// As text of every kind of column, and as the value of a number column.
TEST_P(TextLiterals, AreWrittenAsBefore) {
  const TextCase& c = GetParam();
  for (int32_t type : kTextTypes) ExpectSameLiteral(Param(type, Variant::Bstr(c.text)), c.name);
  for (int32_t type : kNumberTypes) ExpectSameLiteral(Param(type, Variant::Bstr(c.text)), c.name);
  // The same texts as decimals take another branch: a blank text goes to the number check there
  // instead of becoming NULL.
  for (int32_t type : kNumberTypes) ExpectSameLiteral(Param(type, Variant::Decimal(c.text)), c.name);
}

KRString Repeat(const KRString& piece, size_t times) {
  KRString out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Several cases sit on both sides of a limit. 3999 letters and a break make 4000 units and need no
// cast, 4000 and a break make 4001 and do, while 4001 plain letters stay one literal. ManyPieces
// is 7 units times 700, so 4900 units in many short pieces. Texts with a null are built with an
// explicit length, because a bare literal would end at the null.
INSTANTIATE_TEST_SUITE_P(
    ScriptTarget, TextLiterals,
    ::testing::Values(
        TextCase{"Empty", u""}, TextCase{"Blank", u" "}, TextCase{"Blanks", u" \t\r\n\v\f "},
        TextCase{"Letter", u"a"}, TextCase{"Apostrophe", u"'"}, TextCase{"Apostrophes", u"''"},
        TextCase{"Name", u"O'Brien"}, TextCase{"ApostropheAtEnds", u"'x'"},
        TextCase{"LineBreaks", u"a\r\nb"}, TextCase{"LineBreakAlone", u"\n"}, TextCase{"ReturnAlone", u"\r"},
        TextCase{"BreakAtEnds", u"\nx'y\r"}, TextCase{"Nul", KRString(u"a\0b", 3)}, TextCase{"NulAlone", KRString(1, u'\0')},
        TextCase{"Variable", u"$(x)"}, TextCase{"DollarAlone", u"$"}, TextCase{"DollarAtEnd", u"a$"},
        TextCase{"DollarsBeforeParenthesis", u"$$(("}, TextCase{"ParenthesisThenDollar", u"($"},
        TextCase{"VariableAndBreak", u"it's $(v)\n$("}, TextCase{"NonLatin", u"Grüße, 東京"},
        TextCase{"NonLatinWithBreak", u"Grüße\n東京's"}, TextCase{"SurrogatePair", u"a\U0001F600b"},
        TextCase{"Latin1", u"\u00e9"}, TextCase{"Ascii7F", u"\u007f"}, TextCase{"Ascii80", u"\u0080"},
        TextCase{"PlainOf4001", KRString(4001, u'x')}, TextCase{"BreakIn4000", KRString(3999, u'x') + u"\n"},
        TextCase{"BreakIn4001", KRString(4000, u'x') + u"\n"}, TextCase{"ManyPieces", Repeat(u"ab'\r\n$(", 700)},
        TextCase{"Day", u"2024-02-29"}, TextCase{"DayAndTime", u" 2024-02-29 23:59:59.1234567 "},
        TextCase{"DayTimeAndZone", u"2024-02-29T01:02:03+05:30"}, TextCase{"NoDay", u"2024-13-01"},
        TextCase{"Integer", u"12"}, TextCase{"PaddedInteger", u"  -12\t"}, TextCase{"Plus", u"+1"},
        TextCase{"DecimalComma", u"1,5"}, TextCase{"Exponent", u"-0.5e-3"}, TextCase{"ExponentPlus", u"1E+308"},
        TextCase{"HugeExponent", u"1e400"}, TextCase{"RealOutOfRange", u"1e39"}, TextCase{"LeadingPoint", u".5"},
        TextCase{"TrailingPoint", u"5."}, TextCase{"PointAlone", u"."}, TextCase{"CommaAlone", u","},
        TextCase{"SignAlone", u"-"}, TextCase{"ExponentAlone", u"e1"}, TextCase{"NoExponentDigits", u"1e"},
        TextCase{"NoExponentDigitsAfterSign", u"1e+"}, TextCase{"TwoPoints", u"1.2.3"},
        TextCase{"TwoSigns", u"--1"}, TextCase{"InnerBlank", u"1 2"}, TextCase{"Hex", u"0x10"},
        TextCase{"Word", u"abc"}, TextCase{"True", u" TRUE "}, TextCase{"False", u"false"},
        TextCase{"Two", u"2"}, TextCase{"Zero", u"0.0"}, TextCase{"FullWidthDigit", u"\uff11"},
        TextCase{"ArabicDigit", u"\u0661"}, TextCase{"NonBreakingSpace", u"\u00a01"},
        TextCase{"LongNumber", KRString(400, u'9')}, TextCase{"LongFraction", u"0." + KRString(400, u'1')}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct ValueCase {
  const char* name;
  int32_t type;
  Variant value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueLiterals : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueLiterals, AreWrittenAsBefore) { ExpectSameLiteral(Param(GetParam().type, GetParam().value), GetParam().name); }

// Builds the day number a date value holds. The milliseconds are turned into nanoseconds, and 999
// gives 999000000, which still fits an int.
double Day(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  kr::ado::DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  p.hour = hour;
  p.minute = minute;
  p.second = second;
  p.nanosecond = ms * 1000000;
  return kr::ado::DateFromParts(p);
}

using kr::ado::adBigInt;
using kr::ado::adCurrency;
using kr::ado::adDBTimeStamp;
using kr::ado::adDouble;
using kr::ado::adSingle;
using kr::ado::adVarBinary;

// The limits of each kind of value. A currency of -123456789 reads -12345.6789 and one of -1 reads
// -0.0001. Day number 0 is 1899-12-30, while year 99 and day 3000000 lie outside the years 100 to
// 9999 and must raise the same error in both forms. DoubleBeyondReal is an R8 in an adSingle
// parameter, so it tests that the value's kind wins over the column's.
INSTANTIATE_TEST_SUITE_P(
    ScriptTarget, ValueLiterals,
    ::testing::Values(
        ValueCase{"Null", adBigInt, Variant::Null()}, ValueCase{"Empty", adBigInt, Variant()},
        ValueCase{"True", kr::ado::adBoolean, Variant::Bool(true)},
        ValueCase{"False", kr::ado::adBoolean, Variant::Bool(false)},
        ValueCase{"Int64Min", adBigInt, Variant::I8(std::numeric_limits<int64_t>::min())},
        ValueCase{"Int64Max", adBigInt, Variant::I8(std::numeric_limits<int64_t>::max())},
        ValueCase{"Zero", adBigInt, Variant::I4(0)}, ValueCase{"MinusOne", adBigInt, Variant::I4(-1)},
        ValueCase{"Int8", adBigInt, Variant::I1(-128)}, ValueCase{"Int16", adBigInt, Variant::I2(-32768)},
        ValueCase{"Unsigned8", adBigInt, Variant::UI1(255)}, ValueCase{"Unsigned16", adBigInt, Variant::UI2(65535)},
        ValueCase{"Unsigned32", adBigInt, Variant::UI4(4294967295u)},
        ValueCase{"Unsigned64Max", adBigInt, Variant::UI8(std::numeric_limits<uint64_t>::max())},
        ValueCase{"CurrencyMin", adCurrency, Variant::Cy(std::numeric_limits<int64_t>::min())},
        ValueCase{"CurrencyMax", adCurrency, Variant::Cy(std::numeric_limits<int64_t>::max())},
        ValueCase{"CurrencyZero", adCurrency, Variant::Cy(0)},
        ValueCase{"CurrencyMinusOneTenThousandth", adCurrency, Variant::Cy(-1)},
        ValueCase{"CurrencyOne", adCurrency, Variant::Cy(10000)},
        ValueCase{"CurrencyFraction", adCurrency, Variant::Cy(-123456789)},
        ValueCase{"DoubleTenth", adDouble, Variant::R8(0.1)}, ValueCase{"DoubleMinusZero", adDouble, Variant::R8(-0.0)},
        ValueCase{"DoubleMax", adDouble, Variant::R8(DBL_MAX)}, ValueCase{"DoubleMin", adDouble, Variant::R8(DBL_MIN)},
        ValueCase{"DoubleSubnormal", adDouble, Variant::R8(5e-324)},
        ValueCase{"DoubleInfinite", adDouble, Variant::R8(HUGE_VAL)},
        ValueCase{"DoubleNaN", adDouble, Variant::R8(std::nan(""))},
        ValueCase{"RealTenth", adSingle, Variant::R4(0.1f)}, ValueCase{"RealMax", adSingle, Variant::R4(FLT_MAX)},
        ValueCase{"RealInfinite", adSingle, Variant::R4(HUGE_VALF)},
        ValueCase{"DoubleBeyondReal", adSingle, Variant::R8(1e300)},
        ValueCase{"DateFirst", adDBTimeStamp, Variant::Date(Day(100, 1, 1))},
        ValueCase{"DateLast", adDBTimeStamp, Variant::Date(Day(9999, 12, 31, 23, 59, 59, 999))},
        ValueCase{"DateOrdinary", adDBTimeStamp, Variant::Date(Day(2024, 2, 29, 7, 5, 3, 7))},
        ValueCase{"DateBase", adDBTimeStamp, Variant::Date(0)},
        ValueCase{"DateTooEarly", adDBTimeStamp, Variant::Date(Day(99, 12, 31))},
        ValueCase{"DateTooLate", adDBTimeStamp, Variant::Date(3e6)},
        ValueCase{"NoBytes", adVarBinary, Variant::Bytes({})},
        ValueCase{"Bytes", adVarBinary, Variant::Bytes({0x00, 0x0F, 0xF0, 0xFF, 0xAB})},
        ValueCase{"ErrorValue", adBigInt, Variant::Error(5)}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Texts put together at random from the characters the fast paths look for.
TEST(GeneratedLiterals, AreWrittenAsBefore) {
  // An array of single characters, so the null in it counts like any other and the element count
  // below is right.
  const char16_t alphabet[] = {u'a', u'Z', u'\'', u'\r', u'\n', u'\0', u'$', u'(', u')', u' ', u'\t',
                               u',', u'.', u'1', u'0', u'e', u'E', u'-', u'+', u'\u00e9', u'\u6771'};
  // A fixed seed gives the same sequence on each run, so a failing text can be met again.
  std::mt19937 random(20270104);
  for (int n = 0; n < 3000; ++n) {
    // Lengths run from 0 to 11, which includes the empty text and keeps the special characters
    // close together.
    const size_t length = random() % 12;
    KRString text;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
    for (int32_t type : kTextTypes) ExpectSameLiteral(Param(type, Variant::Bstr(text)), Show(text));
    for (int32_t type : kNumberTypes) ExpectSameLiteral(Param(type, Variant::Bstr(text)), Show(text));
    // Stops at the first text that differs, as thousands of reports of the same cause would
    // follow.
    if (HasFailure()) return;
  }
  for (int n = 0; n < 3000; ++n) {
    // Random bits read as a double reach infinities, NaN, subnormal numbers and all sizes of
    // exponent, which evenly spread values would hardly ever do.
    uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    ExpectSameLiteral(Param(adDouble, Variant::R8(d)), std::to_string(d));
    ExpectSameLiteral(Param(adSingle, Variant::R8(d)), std::to_string(d));
    ExpectSameLiteral(Param(adCurrency, Variant::Cy(static_cast<int64_t>(bits))), std::to_string(bits));
    // The remainder brings a finite value into the range of plus or minus 3000000 days, which
    // holds valid dates as well as ones too early and too late. Infinities and NaN have no
    // remainder to use.
    if (std::isfinite(d)) ExpectSameLiteral(Param(adDBTimeStamp, Variant::Date(std::fmod(d, 3e6))), std::to_string(d));
    if (HasFailure()) return;
  }
}

// The markers of a statement are kept for the next one of the same text: a
// statement of the same length with its markers elsewhere is read anew.
TEST(StatementMarkers, AreReadForEachText) {
  // Each command gets exactly one parameter, the number 7, so the result shows which question mark
  // was taken as the marker.
  auto command = [](const KRString& text) {
    kr::ado::Command c;
    c.SetCommandText(text);
    c.AppendParameter(kr::ado::ParameterPtr(std::make_shared<kr::ado::Parameter>(Param(adBigInt, Variant::I4(7)))));
    return krtool::CommandWithLiterals(c);
  };
  // All four texts have the same length, so the length alone cannot tell them apart. The third
  // repeats the second and may use the kept markers, and the second round starts right after a
  // different text. A question mark inside quotes or brackets is no marker and stays as it is.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(command(u"UPDATE [t] SET [a] = ? WHERE [b] = '?'"), u"UPDATE [t] SET [a] = 7 WHERE [b] = '?'");
    EXPECT_EQ(command(u"UPDATE [t] SET [a] = '?' WHERE [b] = ?"), u"UPDATE [t] SET [a] = '?' WHERE [b] = 7");
    EXPECT_EQ(command(u"UPDATE [t] SET [a] = '?' WHERE [b] = ?"), u"UPDATE [t] SET [a] = '?' WHERE [b] = 7");
    EXPECT_EQ(command(u"UPDATE [t] SET [a] = ? WHERE [b] = [?]"), u"UPDATE [t] SET [a] = 7 WHERE [b] = [?]");
  }
  // Two markers for one parameter must fail. The repeated call makes sure that a count already
  // kept for this text does not let it through the second time. The last case is the reverse, a
  // parameter without a marker.
  EXPECT_THROW(command(u"UPDATE [t] SET [a] = ? WHERE [b] = ?"), ComError);
  EXPECT_THROW(command(u"UPDATE [t] SET [a] = ? WHERE [b] = ?"), ComError);
  EXPECT_THROW(command(u"UPDATE [t] SET [a] = 1 WHERE [b] = 2"), ComError);
}

// ---------------------------------------------------------------------------
// A statement's first word decides whether the script target answers it as a
// query or writes it.

struct FirstWordCase {
  const char* name;
  KRString text;
  // True when the provider returns rows and writes nothing, false when the statement goes into the
  // script and no rows come back.
  bool answered;
};

void PrintTo(const FirstWordCase& c, std::ostream* os) { *os << c.name; }

class FirstWord : public ::testing::TestWithParam<FirstWordCase> {};

TEST_P(FirstWord, DecidesWhetherTheStatementIsWritten) {
  const FirstWordCase& c = GetParam();
  std::ostringstream script;
  auto writer = std::make_shared<krtool::ScriptWriter>(script);
  auto catalog = std::make_shared<krtool::ScriptCatalog>(u"Microsoft SQL Server 2019 - 15.0.2000.5");
  krtool::ScriptProvider provider(writer, catalog);
  kr::ado::ConnectionPtr connection = provider.CreateConnection();
  connection->Open(u"", u"", u"", 0);
  // Read after the connection is open, so whatever opening may have written is not counted.
  const uint64_t before = writer->Batches();
  kr::ado::Command command;
  command.SetCommandText(c.text);
  auto rows = connection->ExecuteCommand(command, 0);
  EXPECT_EQ(rows != nullptr, c.answered);
  // A written statement adds exactly one batch, and this holds for an empty or blank text too. An
  // answered one adds none.
  EXPECT_EQ(writer->Batches() - before, c.answered ? 0u : 1u);
  // Running the text directly must come to the same decision as running it through a command.
  auto direct = connection->ExecuteRows(c.text, 0);
  EXPECT_EQ(direct != nullptr, c.answered);
}

// The start of the text is compared, not a whole word: "SELECTED" is answered, "SELEC" is too
// short, and "spa" lacks the underscore of "sp_". Case is ignored for ASCII letters only. The long
// s, which Unicode folds to s, and the Cyrillic letter that looks like e must not match, and a
// no-break space is not skipped like the ASCII blanks.
INSTANTIATE_TEST_SUITE_P(
    ScriptTarget, FirstWord,
    ::testing::Values(FirstWordCase{"Select", u"SELECT 1", true}, FirstWordCase{"LowerSelect", u"select 1", true},
                      FirstWordCase{"MixedSelect", u"sElEcT 1", true},
                      FirstWordCase{"SelectAfterBlanks", u" \t\r\n\v\fSELECT 1", true},
                      FirstWordCase{"With", u"with x as (select 1 a) select a from x", true},
                      FirstWordCase{"Exec", u"Exec sp_helpindex N'[dbo].[t]'", true},
                      FirstWordCase{"Execute", u"EXECUTE x", true}, FirstWordCase{"SystemProcedure", u"sp_databases", true},
                      FirstWordCase{"SelectGlued", u"SELECTED", true},
                      FirstWordCase{"Insert", u"INSERT INTO [t] SELECT 1", false},
                      FirstWordCase{"Shorter", u"SELEC", false}, FirstWordCase{"Empty", u"", false},
                      FirstWordCase{"BlanksOnly", u"   ", false}, FirstWordCase{"Spa", u"spa", false},
                      FirstWordCase{"NonBreakingSpace", u"\u00a0SELECT 1", false},
                      FirstWordCase{"LongS", u"\u017fELECT 1", false},
                      FirstWordCase{"DottedI", u"EXEC\u0130", true}, FirstWordCase{"CyrillicE", u"\u0435XEC x", false}),
    [](const ::testing::TestParamInfo<FirstWordCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The copy's number and date texts

krtool::SourceValue Integer(int64_t v) {
  // The kind tells which field holds the number, so it has to be set together with the value.
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Integer;
  s.integer = v;
  return s;
}

krtool::SourceValue Real(double v) {
  krtool::SourceValue s;
  s.kind = krtool::SourceValue::Float;
  s.real = v;
  return s;
}

// Compares the text written into a buffer with the string PlainNumber returns. NumberText gives
// back the length, which is checked against the buffer before the text is read from it.
void ExpectSameNumber(const krtool::SourceValue& v) {
  char out[krtool::kNumberTextSize];
  const size_t n = krtool::NumberText(v, out);
  ASSERT_LE(n, sizeof out);
  const std::string kept = krtool::PlainNumber(v);
  EXPECT_EQ(std::string(out, n), kept) << (v.kind == krtool::SourceValue::Integer ? std::to_string(v.integer)
                                                                                    : std::to_string(v.real));
}

TEST(NumberText, IsPlainNumbersText) {
  for (int64_t i : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{9}, int64_t{10}, int64_t{-10}, int64_t{1234567890},
                    std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
    ExpectSameNumber(Integer(i));
  // 10 to the power 18 is the largest power of ten an int64_t holds. The neighbours of each power
  // lie where the number of digits changes, as with 999, 1000 and 1001.
  for (int k = 0; k < 19; ++k) {
    const int64_t p = static_cast<int64_t>(std::pow(10.0, k));
    for (int64_t i : {p - 1, p, p + 1, -p}) ExpectSameNumber(Integer(i));
  }
  // Includes both zeros, the smallest and largest doubles, infinities and NaN. 9007199254740993
  // has no exact double and is rounded before it gets here, so both forms see the same neighbour.
  for (double d : {0.0, -0.0, 1.0, -1.0, 0.1, -0.1, 1.5e-3, 0.01, 1e-5, 1e-6, 1e-7, 1e15, 1e16, 1e17, 1e20, 1e21,
                   1e22, 1e23, 123456789012345680000.0, 9007199254740993.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                   4.9406564584124654e-324, DBL_MAX, -DBL_MAX, DBL_MIN, 1.7976931348623157e308, 0.30000000000000004,
                   1234.5678, 12.34e-300, HUGE_VAL, -HUGE_VAL, std::nan("")})
    ExpectSameNumber(Real(d));
  // The range goes past both ends of a double: the lowest powers come out as 0 and those above 308
  // as infinity.
  for (int e = -330; e <= 310; ++e) {
    ExpectSameNumber(Real(std::pow(10.0, e)));
    ExpectSameNumber(Real(-1.2345678901234567 * std::pow(10.0, e)));
  }
  // Decimals of few digits (prices, measures) take a shorter road.
  for (double d : {1e-5, 9.99999e-6, 1.00001e-5, 1e15, 999999999999999.0, 99999999999999.9, 0.30000000000000004,
                   0.1 + 0.2, 1.0 / 3.0, 2.5, 1234567.125, 0.000123, 123456789.0123, 4503599627370497.0})
    for (double sign : {1.0, -1.0}) ExpectSameNumber(Real(sign * d));
  std::mt19937_64 random(42);
  for (int n = 0; n < 20000 && !HasFailure(); ++n) {
    // Below 2000000000000000 and shifted right by 0 to 49 places, so the numbers range from 16
    // digits down to at most 3.
    const int64_t whole = static_cast<int64_t>(random() % 2000000000000000ull) >> (n % 50);
    // The divisor goes round through 13 powers of ten, which puts the decimal point at 0 to 12
    // places.
    const double decimals[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    const double d = static_cast<double>(whole) / decimals[n % 13];
    ExpectSameNumber(Real(n % 2 ? d : -d));
    // A float widened to a double usually needs many digits: 0.1 becomes 0.10000000149011612. Such
    // values look simple but are not decimals of few digits.
    ExpectSameNumber(Real(static_cast<double>(static_cast<float>(d))));
  }
  for (int n = 0; n < 20000 && !HasFailure(); ++n) {
    const uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    ExpectSameNumber(Real(d));
    // The shift by 0 to 63 places gives integers of every length, down to 0 and -1, with the sign
    // kept.
    ExpectSameNumber(Integer(static_cast<int64_t>(bits) >> (n % 64)));
  }
}

// The fields are filled whatever the two flags say, so a text that used a field its flag rules out
// would show up in the comparison.
krtool::SourceDate Moment(bool hasDate, bool hasTime, int year, int month, int day, int hour, int minute, int second,
                          std::string fraction) {
  krtool::SourceDate d;
  d.hasDate = hasDate;
  d.hasTime = hasTime;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  d.fraction = std::move(fraction);
  return d;
}

TEST(DateText, IsTheTextOfBefore) {
  const char* types[] = {"datetime", "datetime2", "date", "time", "smalldatetime", "datetimeoffset", "varchar"};
  // 1752 and 1753 lie around the first day of DATETIME, 1899 and 1900 around that of
  // SMALLDATETIME, and 2079 and 2080 around its last. The small years need leading zeros.
  const int years[] = {1, 9, 99, 999, 1752, 1753, 1899, 1900, 2024, 2079, 2080, 9999};
  // Lengths below, at and above the 3 and 7 digits that are kept.
  const char* fractions[] = {"", "0", "1", "12", "123", "1234", "1234567", "12345678", "123456789012"};
  int compared = 0;
  for (const char* type : types) {
    // Bit 1 stands for a date and bit 2 for a time, so 0 is a value with neither.
    for (int flags = 0; flags < 4; ++flags) {
      for (int year : years) {
        for (const char* fraction : fractions) {
          // June 6 and June 7 matter in 2079, where the first is the last SMALLDATETIME day and
          // the second is refused.
          for (auto [month, day] : {std::pair{1, 1}, std::pair{6, 6}, std::pair{6, 7}, std::pair{12, 31}}) {
            // The remainders give valid times that differ from year to year without another loop:
            // 2024 gives 08:32:28.
            const auto d = Moment(flags & 1, flags & 2, year, month, day, (year * 7) % 24, (year * 13) % 60,
                                  (year * 17) % 60, fraction);
            // Each string takes the text or, after a throw, the error's message, so one comparison
            // covers both.
            std::string kept, written;
            bool keptFailed = false, writtenFailed = false;
            try {
              kept = reference::DateLiteral(d, type);
            } catch (const std::runtime_error& e) {
              keptFailed = true;
              kept = e.what();
            }
            try {
              char out[krtool::kDateTextSize];
              // The call returns the length of what it wrote into the buffer and runs before the
              // string copies from it.
              written = std::string(out, krtool::DateLiteral(d, type, out));
            } catch (const std::runtime_error& e) {
              writtenFailed = true;
              written = e.what();
            }
            // Checked apart from the texts, so that a literal on one side and an error on the
            // other is named as such.
            EXPECT_EQ(writtenFailed, keptFailed) << type << " " << kept;
            EXPECT_EQ(written, kept) << type << " flags " << flags;
            ++compared;
          }
        }
      }
    }
  }
  // The loops make 7 * 4 * 12 * 9 * 4 = 12096 comparisons. This guards against a list that was
  // emptied, with which the test would pass without comparing anything.
  EXPECT_GT(compared, 1000);
}

// ---------------------------------------------------------------------------
// The UTF-8 check with its ASCII words

TEST(Utf8Check, AgreesWithTheCheckByCharacter) {
  // Sequences placed at every offset of ASCII text, so that each falls at
  // each place of an 8-byte word and after it.
  const std::string sequences[] = {"",
                                   "\xC3\xA9",           // é
                                   "\xE6\x9D\xB1",       // 東
                                   "\xF0\x9F\x98\x80",   // a character beyond the first plane
                                   "\x80",               // a continuation byte alone
                                   "\xC3",               // cut short
                                   "\xE6\x9D",           // cut short
                                   "\xC0\xAF",           // overlong
                                   "\xED\xA0\x80",       // a surrogate
                                   "\xF4\x90\x80\x80",   // beyond U+10FFFF
                                   "\xFF",
                                   "\xF8\x88\x80\x80\x80"};
  for (const std::string& s : sequences) {
    // 0 to 17 letters in front move the sequence across two whole words and into the next, so it
    // also falls over the border between words.
    for (size_t before = 0; before <= 17; ++before) {
      // The letters behind decide whether a sequence cut short meets the end of the text, a
      // letter, or a full word of ASCII.
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
        const std::string text = std::string(before, 'a') + s + std::string(after, 'b');
        EXPECT_EQ(krtool::IsUtf8Text(text), krtool::IsValidUtf8(text)) << before << " + " << s.size() << " + " << after;
        // With no letters between them the two copies touch, so a lead byte is followed by another
        // lead byte instead of a letter.
        const std::string twice = text + s;
        EXPECT_EQ(krtool::IsUtf8Text(twice), krtool::IsValidUtf8(twice)) << before << " twice";
      }
    }
  }
  EXPECT_TRUE(krtool::IsUtf8Text(std::string(1000, 'x')));
  // 1000 letters fill 125 words exactly, so the lone lead byte is all that is left after the last
  // one.
  EXPECT_FALSE(krtool::IsUtf8Text(std::string(1000, 'x') + "\xC3"));
  // The length is given because the null would otherwise end the text. A null byte is valid UTF-8
  // and must not stop the check.
  EXPECT_TRUE(krtool::IsUtf8Text(std::string("a\0b", 3)));
}

}  // namespace
