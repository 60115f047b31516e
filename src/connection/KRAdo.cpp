/*
 * Provides ADO-style objects over a replaceable provider: errors with HRESULT codes, variant
 * values, OLE dates, row filters and recordsets. A connection or command runs a text and yields a
 * Rows object, which a Recordset owns and passes its cursor calls to; BufferedRows keeps such rows
 * in memory. A filter text is parsed once into a tree and then evaluated against each buffered
 * row. Failures such as a closed object, no current record or an unknown column are thrown as
 * ComError. The provider is process-wide state behind a lock, and the Create functions at the end
 * go through it.
 */
#include "connection/KRAdo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "frame/KRFormat.h"

namespace kr::ado {

// ---------------------------------------------------------------- errors

ComError::ComError(HRESULT hr, KRString description) : hr_(hr), description_(std::move(description)) {
  // The code always leads the text, and an empty description is replaced by the system text:
  // 0x80004005 without one gives "0x80004005: Unspecified error".
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08X: ", static_cast<unsigned>(hr_));
  what_ = buf + ToUtf8(description_.empty() ? SystemText(hr_) : description_);
}

ComError::ComError(HRESULT hr, KRString description, std::vector<int32_t> nativeErrors)
    : ComError(hr, std::move(description)) {
  native_ = std::move(nativeErrors);
}

bool ComError::HasNativeError(int32_t number) const {
  return std::find(native_.begin(), native_.end(), number) != native_.end();
}

// Codes from 0x80040200 to 0x8004FFFF carry an offset from 0x80040200: 0x80040E14 gives 0xC14,
// which is 3092. Any other code gives 0.
int32_t ComError::WCode() const {
  uint32_t u = static_cast<uint32_t>(hr_);
  if (u >= 0x80040200u && u <= 0x8004FFFFu) return static_cast<int32_t>(u - 0x80040200u);
  return 0;
}

// Leaves the description out on purpose of its result: only the text that belongs to the code is
// returned.
KRString ComError::ErrorMessage() const { return SystemText(hr_); }

KRString SystemText(HRESULT hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x80004001u: return u"Not implemented";
    case 0x80004003u: return u"Invalid pointer";
    case 0x80004005u: return u"Unspecified error";
    case 0x8007000Eu: return u"Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return u"The parameter is incorrect.";
    case 0x80020005u: return u"Type mismatch.";
    default: break;
  }
  uint32_t u = static_cast<uint32_t>(hr);
  // A WCode of 0 (0x80040200 itself) names the HRESULT instead.
  if (u > 0x80040200u && u <= 0x8004FFFFu) return KRFormat(u"IDispatch error #%d", static_cast<int32_t>(u - 0x80040200u));
  return KRFormat(u"Unknown error 0x%0lX", u);
}

// ---------------------------------------------------------------- dates

namespace {

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, so the leap day
// falls at the end and January and February belong to the year before. 1970-01-01 becomes year
// 1969, era 4, year 369 of the era and day 306; 584388 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Integer division rounds towards zero, so negative years are shifted first to round down; yoe
  // then always lies in 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years. Day 0 becomes 719468, that is era
// 4 and day 135080 in it, which leads back to year 369, day 306 and so to 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Day 0 of an OLE date, as a day number counted from 1970: -25569.
const int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

double DateFromParts(const DateParts& p) {
  int64_t days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOleEpoch;
  double frac = (p.hour * 3600.0 + p.minute * 60.0 + p.second + p.nanosecond / 1e9) / 86400.0;
  // Before the epoch the fraction is subtracted, because its size alone holds the time of day:
  // 1899-12-29 06:00 is day -1 and 0.25, stored as -1.25.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

bool DateToParts(double date, DateParts& p) {
  // The finite test is needed because NaN would pass both comparisons. The bounds also keep the
  // conversion to whole days within range.
  if (!std::isfinite(date) || date < -657435.0 || date >= 2958466.0) return false;
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  // Rounding to whole milliseconds absorbs the inexact binary fraction, so a time stored for
  // 06:00:00 does not come out as 05:59:59.
  int64_t ms = std::llround(frac * 86400000.0);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= 86400000) {
    // The time of day counts forward from the day's start before 1899-12-30
    // too (-1.25 is 1899-12-29 06:00), so a time rounded up to midnight is
    // always the next day.
    ms -= 86400000;
    days += 1;
  }
  CivilFromDays(days + kOleEpoch, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.nanosecond = static_cast<int>(ms % 1000) * 1000000;
  // The bounds above are a little wider than the years allowed: a time late on 9999-12-31 can
  // round up into year 10000, which is refused here.
  return p.year >= 100 && p.year <= 9999;
}

// ---------------------------------------------------------------- variant

Variant Variant::Int(VARTYPE vt, int64_t v) {
  Variant r;
  r.vt_ = vt;
  r.i_ = v;
  return r;
}

Variant Variant::Null() {
  Variant r;
  r.vt_ = VT_NULL;
  return r;
}

Variant Variant::UI8(uint64_t v) { return Int(VT_UI8, static_cast<int64_t>(v)); }

Variant Variant::R4(float v) {
  Variant r;
  r.vt_ = VT_R4;
  r.d_ = v;
  return r;
}

Variant Variant::R8(double v) {
  Variant r;
  r.vt_ = VT_R8;
  r.d_ = v;
  return r;
}

// The argument is already scaled by 10000: 12345 stands for 1.2345.
Variant Variant::Cy(int64_t scaled) { return Int(VT_CY, scaled); }

Variant Variant::Date(double oleDate) {
  Variant r;
  r.vt_ = VT_DATE;
  r.d_ = oleDate;
  return r;
}

Variant Variant::Bstr(KRString text) {
  Variant r;
  r.vt_ = VT_BSTR;
  r.s_ = std::move(text);
  return r;
}

// Makes the variant an empty one of the given type and hands out its text buffer to be filled in
// place, which saves an allocation when one variant is reused for many values.
KRString& Variant::Reset(VARTYPE vt) {
  vt_ = vt;
  i_ = 0;
  d_ = 0;
  s_.clear();
  // A byte array held before is given back: only the text's room is kept.
  if (!b_.empty()) std::vector<uint8_t>().swap(b_);
  return s_;
}

// True is stored as -1, the VARIANT_TRUE of COM, not as 1.
Variant Variant::Bool(bool v) { return Int(VT_BOOL, v ? -1 : 0); }

Variant Variant::Decimal(KRString text) {
  Variant r;
  r.vt_ = VT_DECIMAL;
  r.s_ = std::move(text);
  return r;
}

Variant Variant::Bytes(std::vector<uint8_t> bytes) {
  Variant r;
  r.vt_ = VT_ARRAY | VT_UI1;
  r.b_ = std::move(bytes);
  return r;
}

Variant Variant::Error(int32_t scode) { return Int(VT_ERROR, scode); }

// A text that is no number counts as 0 here. Callers that must tell the two apart parse the text
// themselves, as Evaluate does.
double Variant::AsDouble() const {
  switch (vt_) {
    case VT_R4: case VT_R8: case VT_DATE: return d_;
    case VT_CY: return static_cast<double>(i_) / 10000.0;
    case VT_UI8: case VT_UI4: case VT_UINT: return static_cast<double>(static_cast<uint64_t>(i_));
    case VT_DECIMAL: case VT_BSTR: return ParseDouble(s_).value_or(0.0);
    default: return static_cast<double>(i_);
  }
}

// Converts in place. The value is replaced only at the end, so it is unchanged when a type without
// a text form, such as null or a byte array, throws.
void Variant::ChangeTypeToText() {
  KRString text;
  switch (vt_) {
    case VT_BSTR: return;
    case VT_DECIMAL: text = s_; break;
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_ERROR: text = ToText(i_); break;
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: text = ToTextU(static_cast<uint64_t>(i_)); break;
    case VT_R4: text = FromAscii(FloatToShortest(static_cast<float>(d_))); break;
    case VT_R8: text = FromAscii(DoubleToShortest(d_)); break;
    case VT_CY: {
      // Exact: whole part and up to four decimals without trailing zeros.
      int64_t v = i_;
      bool neg = v < 0;
      // Adding 1 before negating avoids the overflow that the lowest 64-bit value would cause.
      uint64_t a = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
      text = (neg ? u"-" : u"") + ToTextU(a / 10000);
      uint64_t f = a % 10000;
      if (f) {
        // The decimals need their leading zeros back before the trailing ones go: 500 is 0 and
        // 500, padded to "0500", cut to "05", giving "0.05".
        KRString digits = ToTextU(f);
        digits.insert(0, 4 - digits.size(), u'0');
        while (!digits.empty() && digits.back() == u'0') digits.pop_back();
        text += u"." + digits;
      }
      break;
    }
    case VT_BOOL: text = i_ ? u"True" : u"False"; break;
    case VT_DATE: {
      DateParts p;
      if (!DateToParts(d_, p)) throw ComError(DISP_E_TYPEMISMATCH);
      text = KRFormat(u"%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
      break;
    }
    default: throw ComError(DISP_E_TYPEMISMATCH);
  }
  *this = Bstr(std::move(text));
}

// Strict equality: the type has to match too, so 1 as VT_I4 differs from 1 as VT_I8. Two NaN
// values count as equal, unlike in plain floating-point comparison.
bool Variant::operator==(const Variant& o) const {
  return vt_ == o.vt_ && i_ == o.i_ && (d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_))) && s_ == o.s_ &&
         b_ == o.b_;
}

// ---------------------------------------------------------------- filters

namespace {

// A date and time as filters compare them: year, month, day, hours,
// minutes, seconds and nanoseconds, in this order.
using DateKey = std::array<int64_t, 7>;

// Reads at most maxDigits digits and leaves further ones for the caller to deal with. The position
// moves past the digits read even when there are too few and the result is false.
bool ReadNumber(KRStringView t, size_t& p, int minDigits, int maxDigits, int64_t& out) {
  int n = 0;
  int64_t v = 0;
  while (p < t.size() && n < maxDigits && t[p] >= u'0' && t[p] <= u'9') {
    v = v * 10 + (t[p++] - u'0');
    ++n;
  }
  out = v;
  return n >= minDigits;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; ReadDate tests that earlier in the same
// condition.
int64_t DaysIn(int64_t y, int64_t m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// "hh:mm[:ss[.fraction]]" with an optional AM/PM, then an optional offset
// ("Z", "+hh:mm", "-hhmm"), which is read and not used: a value is compared
// with the time it shows.
bool ReadTimeOfDay(KRStringView t, size_t& p, DateKey& k) {
  int64_t h = 0, mi = 0, sec = 0, ns = 0;
  if (!ReadNumber(t, p, 1, 2, h) || p >= t.size() || t[p] != u':') return false;
  ++p;
  if (!ReadNumber(t, p, 2, 2, mi)) return false;
  if (p < t.size() && t[p] == u':') {
    ++p;
    if (!ReadNumber(t, p, 2, 2, sec)) return false;
    if (p < t.size() && t[p] == u'.') {
      ++p;
      int digits = 0;
      while (p < t.size() && t[p] >= u'0' && t[p] <= u'9') {
        // Digits after the ninth are read but dropped, and a shorter fraction is filled up below:
        // ".5" becomes 500000000 nanoseconds.
        if (digits < 9) ns = ns * 10 + (t[p] - u'0'), ++digits;
        ++p;
      }
      if (digits == 0) return false;
      for (; digits < 9; ++digits) ns *= 10;
    }
  }
  // Blanks are passed with q, and p moves only when a mark really follows.
  size_t q = p;
  while (q < t.size() && t[q] == u' ') ++q;
  if (q + 1 < t.size() && (t[q + 1] == u'M' || t[q + 1] == u'm') &&
      (t[q] == u'A' || t[q] == u'a' || t[q] == u'P' || t[q] == u'p')) {
    if (h < 1 || h > 12) return false;
    const bool pm = t[q] == u'P' || t[q] == u'p';
    // 12 wraps to 0 before the afternoon is added: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    h = h % 12 + (pm ? 12 : 0);
    p = q + 2;
  }
  q = p;
  while (q < t.size() && t[q] == u' ') ++q;
  if (q < t.size() && (t[q] == u'Z' || t[q] == u'z')) {
    p = q + 1;
  } else if (q < t.size() && (t[q] == u'+' || t[q] == u'-')) {
    ++q;
    int64_t oh = 0, om = 0;
    if (!ReadNumber(t, q, 2, 2, oh)) return false;
    if (q < t.size() && t[q] == u':') ++q;
    if (!ReadNumber(t, q, 2, 2, om) || oh > 14 || om > 59) return false;
    p = q;
  }
  // Two digits allow up to 99, so the ranges are checked here. The key is written only after that,
  // which leaves its time part untouched on failure.
  if (h > 23 || mi > 59 || sec > 59) return false;
  k[3] = h, k[4] = mi, k[5] = sec, k[6] = ns;
  return true;
}

// The date forms of filter texts and of date values that travel as text:
// "yyyy-mm-dd" (or with '/'), optionally followed by a blank or "T" and a
// time of day; and the US form of filter dates, "m/d/yyyy" with an optional
// time. Nothing else.
std::optional<DateKey> ReadDate(KRStringView text) {
  // The trimmed copy must live as long as the view taken from it.
  const KRString trimmed = Trim(text);
  KRStringView t(trimmed);
  size_t p = 0;
  DateKey k{};
  int64_t a = 0, b = 0, c = 0;
  if (!ReadNumber(t, p, 1, 4, a) || p >= t.size() || (t[p] != u'-' && t[p] != u'/')) return std::nullopt;
  const char16_t sep = t[p++];
  // The position is now past the separator, so four digits leave it at 5 and fewer leave it at 4
  // or less.
  const bool yearFirst = p > 4;  // four digits before the first separator
  if (!ReadNumber(t, p, 1, 2, b) || p >= t.size() || t[p] != sep) return std::nullopt;
  ++p;
  if (!ReadNumber(t, p, yearFirst ? 1 : 4, yearFirst ? 2 : 4, c)) return std::nullopt;
  // "2024-3-4" and "3/4/2024" both give 2024, 3, 4. With a dash the year has to come first, so
  // "3-4-2024" is refused rather than guessed at.
  if (yearFirst) k[0] = a, k[1] = b, k[2] = c;
  else if (sep == u'/') k[0] = c, k[1] = a, k[2] = b;
  else return std::nullopt;
  if (k[0] < 1 || k[1] < 1 || k[1] > 12 || k[2] < 1 || k[2] > DaysIn(k[0], k[1])) return std::nullopt;
  // Whatever follows the date must be a complete time of day; text left over after it makes the
  // whole value no date.
  if (p < t.size()) {
    if (t[p] != u' ' && t[p] != u'T') return std::nullopt;
    ++p;
    while (p < t.size() && t[p] == u' ') ++p;
    if (!ReadTimeOfDay(t, p, k) || p != t.size()) return std::nullopt;
  }
  return k;
}

// The date of a row's value: a date value, or a text in one of the forms above.
std::optional<DateKey> DateOfValue(const Variant& v) {
  if (v.vt() == VT_DATE) {
    DateParts parts;
    if (!DateToParts(v.DateValue(), parts)) return std::nullopt;
    return DateKey{parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second, parts.nanosecond};
  }
  if (v.vt() == VT_BSTR) return ReadDate(v.Text());
  return std::nullopt;
}

}  // namespace

// One node of a parsed filter. And and Or use only left and right; Compare uses the other members,
// with field as the index of the column in the row.
struct RowFilter::Node {
  enum Kind { And, Or, Compare } kind = Compare;
  std::unique_ptr<Node> left, right;
  int32_t field = -1;
  KRString op;
  Variant value;  // VT_BSTR for texts and dates, VT_R8 for numbers
  // The date a #date# value names, or a quoted text reads as; a #date#
  // compares as a date with every row, a quoted text only with date values.
  std::optional<DateKey> date;
  bool dateLiteral = false;
};

namespace {

// Recursive descent parser with one method for each level of binding: ParseOr calls ParseAnd,
// which calls ParsePrimary. It refers to the text and the field list without owning them, so both
// must outlive the parser; the finished tree holds copies and does not need them.
class FilterParser {
 public:
  FilterParser(const KRString& text, const std::vector<FieldInfo>& fields) : t_(text), fields_(fields) {}

  std::unique_ptr<RowFilter::Node> Parse() {
    auto n = ParseOr();
    Skip();
    // Text left over after a complete condition is an error, not something to ignore.
    if (p_ != t_.size()) Fail();
    return n;
  }

 private:
  [[noreturn]] void Fail() {
    throw ComError(adErrInvalidArgument, u"Arguments are of the wrong type, are out of acceptable range, or are in "
                                         u"conflict with one another.");
  }
  void Skip() {
    while (p_ < t_.size() && IsSpace(t_[p_])) ++p_;
  }
  // Moves past the word only if it stands alone: a blank, a bracket, a quote or the end must
  // follow, so OR is not found at the start of ORDER, while LIKE'a%' is accepted.
  bool Keyword(KRStringView kw) {
    Skip();
    if (p_ + kw.size() > t_.size() || !EqualsNoCase(KRStringView(t_).substr(p_, kw.size()), kw)) return false;
    size_t end = p_ + kw.size();
    if (end < t_.size() && !IsSpace(t_[end]) && t_[end] != u'(' && t_[end] != u'\'') return false;
    p_ = end;
    return true;
  }
  // Operators of one level group from the left, and AND binds tighter than OR: a=1 OR b=2 AND c=3
  // becomes Or(a=1, And(b=2, c=3)).
  std::unique_ptr<RowFilter::Node> ParseOr() {
    auto l = ParseAnd();
    while (Keyword(u"OR")) {
      auto n = std::make_unique<RowFilter::Node>();
      n->kind = RowFilter::Node::Or;
      n->left = std::move(l);
      n->right = ParseAnd();
      l = std::move(n);
    }
    return l;
  }
  std::unique_ptr<RowFilter::Node> ParseAnd() {
    auto l = ParsePrimary();
    while (Keyword(u"AND")) {
      auto n = std::make_unique<RowFilter::Node>();
      n->kind = RowFilter::Node::And;
      n->left = std::move(l);
      n->right = ParsePrimary();
      l = std::move(n);
    }
    return l;
  }
  // Reads a bracketed condition, which starts again at the OR level, or a single comparison of the
  // form name, operator, value. Column names are resolved here, so an unknown one fails before any
  // row is looked at.
  std::unique_ptr<RowFilter::Node> ParsePrimary() {
    Skip();
    if (p_ < t_.size() && t_[p_] == u'(') {
      ++p_;
      auto n = ParseOr();
      Skip();
      if (p_ >= t_.size() || t_[p_] != u')') Fail();
      ++p_;
      return n;
    }
    auto n = std::make_unique<RowFilter::Node>();
    KRString name = ParseName();
    for (size_t i = 0; i < fields_.size(); ++i)
      if (EqualsNoCase(fields_[i].name, name)) { n->field = static_cast<int32_t>(i); break; }
    if (n->field < 0) Fail();
    Skip();
    // The two-character operators come first; otherwise "<=" would be taken as "<" and the "="
    // left for the value.
    static const char16_t* ops[] = {u"<=", u">=", u"<>", u"=", u"<", u">"};
    for (const char16_t* op : ops) {
      KRStringView o(op);
      if (KRStringView(t_).substr(p_, o.size()) == o) { n->op = KRString(o); p_ += o.size(); break; }
    }
    if (n->op.empty()) {
      if (Keyword(u"LIKE")) n->op = u"LIKE";
      else Fail();
    }
    Skip();
    // This must be noted before ParseValue runs, because the value it returns no longer shows
    // which delimiter it had.
    const bool hash = p_ < t_.size() && t_[p_] == u'#';
    n->value = ParseValue();
    if (n->value.vt() == VT_BSTR) n->date = ReadDate(n->value.Text());
    if (hash) {
      // A #date# that is no date is a filter that cannot be read.
      if (!n->date) Fail();
      n->dateLiteral = true;
    }
    return n;
  }
  KRString ParseName() {
    Skip();
    KRString name;
    if (p_ < t_.size() && t_[p_] == u'[') {
      ++p_;
      for (;;) {
        if (p_ >= t_.size()) Fail();
        if (t_[p_] == u']') {
          // A doubled closing bracket stands for one in the name: [a]]b] is the column a]b.
          if (p_ + 1 < t_.size() && t_[p_ + 1] == u']') { name.push_back(u']'); p_ += 2; continue; }
          ++p_;
          break;
        }
        name.push_back(t_[p_++]);
      }
    } else {
      while (p_ < t_.size() && !IsSpace(t_[p_]) && t_[p_] != u'=' && t_[p_] != u'<' && t_[p_] != u'>') name.push_back(t_[p_++]);
    }
    if (name.empty()) Fail();
    return name;
  }
  Variant ParseValue() {
    if (p_ >= t_.size()) Fail();
    char16_t q = t_[p_];
    if (q == u'\'' || q == u'#') {
      ++p_;
      KRString v;
      for (;;) {
        if (p_ >= t_.size()) Fail();
        if (t_[p_] == q) {
          // Only quoted text has a doubled delimiter as an escape; between # signs the next # ends
          // the value.
          if (q == u'\'' && p_ + 1 < t_.size() && t_[p_ + 1] == u'\'') { v.push_back(u'\''); p_ += 2; continue; }
          ++p_;
          break;
        }
        v.push_back(t_[p_++]);
      }
      return Variant::Bstr(std::move(v));
    }
    // A bare word ends at a blank or a closing bracket, so (a=1) gives 1 and leaves the bracket to
    // ParsePrimary. It must be NULL or a number.
    size_t start = p_;
    while (p_ < t_.size() && !IsSpace(t_[p_]) && t_[p_] != u')') ++p_;
    KRString word = t_.substr(start, p_ - start);
    if (EqualsNoCase(word, u"NULL")) return Variant::Null();
    auto d = ParseDouble(word);
    if (!d) Fail();
    return Variant::R8(*d);
  }

  const KRString& t_;
  const std::vector<FieldInfo>& fields_;
  size_t p_ = 0;
};

// Works without recursion by remembering the latest run wildcard. On a mismatch that wildcard
// takes one more character and matching resumes after it: with "abcbd" and "*bd" the try at the
// first b fails on c, and the one at the second b succeeds.
bool LikeMatch(KRStringView s, KRStringView pat) {
  // '*' and '%' match any run, '_' and '?' one character; case-insensitive.
  size_t si = 0, pi = 0, star = KRString::npos, mark = 0;
  while (si < s.size()) {
    if (pi < pat.size() && (pat[pi] == u'_' || pat[pi] == u'?' || ToLower(pat[pi]) == ToLower(s[si]))) {
      ++si, ++pi;
    } else if (pi < pat.size() && (pat[pi] == u'*' || pat[pi] == u'%')) {
      star = pi++;
      mark = si;
    } else if (star != KRString::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && (pat[pi] == u'*' || pat[pi] == u'%')) ++pi;
  return pi == pat.size();
}

// Decides whether one row meets the tree below a node. The comparison branches reduce their values
// to cmp, which is negative, zero or positive, and the operator is applied to it at the end.
bool Evaluate(const RowFilter::Node& n, const BufferedRows::Row& row) {
  if (n.kind == RowFilter::Node::And) return Evaluate(*n.left, row) && Evaluate(*n.right, row);
  if (n.kind == RowFilter::Node::Or) return Evaluate(*n.left, row) || Evaluate(*n.right, row);
  const Variant& v = row.at(static_cast<size_t>(n.field));
  // With NULL as the value, = finds the rows without a value and <> those with one; the other
  // operators match nothing.
  if (n.value.IsNull()) {
    bool isNull = v.IsNull() || v.IsEmpty();
    return n.op == u"=" ? isNull : (n.op == u"<>" ? !isNull : false);
  }
  // From here on a missing value matches no condition, not even <>.
  if (v.IsNull() || v.IsEmpty()) return false;
  int cmp;
  if (n.date && n.op != u"LIKE" && (n.dateLiteral || v.vt() == VT_DATE)) {
    // Dates compare as dates, whatever text form the row's value has.
    std::optional<DateKey> a = DateOfValue(v);
    // A value that reads as no date matches nothing, so <> does not return it either.
    if (!a) return false;
    cmp = *a < *n.date ? -1 : (*n.date < *a ? 1 : 0);
  } else if (n.value.vt() == VT_R8) {
    double a;
    // Text is parsed here instead of through AsDouble, which would turn unreadable text into 0 and
    // let it match a = 0.
    if (v.vt() == VT_BSTR || v.vt() == VT_DECIMAL) {
      auto p = ParseDouble(v.Text());
      if (!p) return false;
      a = *p;
    } else {
      a = v.AsDouble();
    }
    double b = n.value.AsDouble();
    cmp = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    Variant text = v;
    // ChangeTypeToText would give "True" or "False"; with "1" and "0" a condition such as flag =
    // '1' finds the true rows.
    if (text.vt() == VT_BOOL) text = Variant::Bstr(text.BoolValue() ? u"1" : u"0");
    else if (text.vt() == (VT_ARRAY | VT_UI1)) return false;
    else {
      // A value without a text form (a date outside the years 100 to 9999)
      // matches no condition, as a byte array does; it must not fail the filter.
      try {
        text.ChangeTypeToText();
      } catch (const ComError&) {
        return false;
      }
    }
    if (n.op == u"LIKE") return LikeMatch(text.Text(), n.value.Text());
    cmp = CompareNoCase(text.Text(), n.value.Text());
  }
  if (n.op == u"=") return cmp == 0;
  if (n.op == u"<>") return cmp != 0;
  if (n.op == u"<") return cmp < 0;
  if (n.op == u">") return cmp > 0;
  if (n.op == u"<=") return cmp <= 0;
  if (n.op == u">=") return cmp >= 0;
  // LIKE gets this far only with an unquoted number as its value, and then matches no row.
  return false;
}

}  // namespace

// The parser is a temporary; only the tree it returns is kept, so the text and the field list may
// go away afterwards.
RowFilter::RowFilter(const KRString& text, const std::vector<FieldInfo>& fields)
    : root_(FilterParser(text, fields).Parse()) {}
// Node is defined only in this file, so the members that may have to destroy a tree are defined
// here as well.
RowFilter::~RowFilter() = default;
RowFilter::RowFilter(RowFilter&&) noexcept = default;
RowFilter& RowFilter::operator=(RowFilter&&) noexcept = default;
bool RowFilter::Matches(const BufferedRows::Row& row) const { return Evaluate(*root_, row); }

// ---------------------------------------------------------------- buffered rows

BufferedRows::BufferedRows(std::vector<FieldInfo> fields, std::vector<Row> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
  // visible_ lists the indexes of the rows that pass the filter, in ascending order, and pos_
  // counts within visible_, not within rows_. At first every row is visible.
  visible_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) visible_[i] = i;
}

// Position -1 is before the first row and the visible count is after the last. Without visible
// rows both ends are true at once, whatever the position.
bool BufferedRows::AtBOF() { return visible_.empty() || pos_ < 0; }
bool BufferedRows::AtEOF() { return visible_.empty() || pos_ >= static_cast<int64_t>(visible_.size()); }

HRESULT BufferedRows::MoveFirst() {
  pos_ = 0;
  return S_OK;
}

HRESULT BufferedRows::MoveNext() {
  // Stepping from the last row to the end is allowed; only a step taken from the end itself fails.
  if (AtEOF()) throw ComError(adErrNoCurrentRecord, u"Either BOF or EOF is True, or the current record has been deleted.");
  ++pos_;
  return S_OK;
}

HRESULT BufferedRows::MovePrevious() {
  if (AtBOF()) throw ComError(adErrNoCurrentRecord, u"Either BOF or EOF is True, or the current record has been deleted.");
  --pos_;
  return S_OK;
}

HRESULT BufferedRows::Move(int64_t count) {
  if (count == 0) return S_OK;
  if ((count > 0 && AtEOF()) || (count < 0 && AtBOF()))
    throw ComError(adErrNoCurrentRecord, u"Either BOF or EOF is True, or the current record has been deleted.");
  int64_t n = static_cast<int64_t>(visible_.size());
  // A jump too far stops just outside the rows: with 5 visible rows, 10 on from position 3 ends at
  // 5, which is EOF.
  pos_ = std::clamp<int64_t>(pos_ + count, -1, n);
  return S_OK;
}

// Returns a reference into the buffer, so it is good only as long as the row stays where it is;
// Recordset::GetValue copies it.
const Variant& BufferedRows::Value(int32_t index) {
  if (AtBOF() || AtEOF())
    throw ComError(adErrNoCurrentRecord, u"Either BOF or EOF is True, or the current record has been deleted.");
  if (index < 0 || static_cast<size_t>(index) >= fields_.size())
    throw ComError(adErrItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return rows_[visible_[static_cast<size_t>(pos_)]][static_cast<size_t>(index)];
}

// Always starts from all buffered rows, so a new filter replaces the former one instead of
// narrowing it, and a blank text shows everything again. The cursor goes to the first visible row.
void BufferedRows::SetFilter(const KRString& filter) {
  visible_.clear();
  if (Trim(filter).empty()) {
    for (size_t i = 0; i < rows_.size(); ++i) visible_.push_back(i);
  } else {
    RowFilter f(filter, fields_);
    for (size_t i = 0; i < rows_.size(); ++i)
      if (f.Matches(rows_[i])) visible_.push_back(i);
  }
  pos_ = 0;
}

void BufferedRows::DeleteCurrent() {
  if (AtBOF() || AtEOF())
    throw ComError(adErrNoCurrentRecord, u"Either BOF or EOF is True, or the current record has been deleted.");
  size_t at = visible_[static_cast<size_t>(pos_)];
  // This comes before the buffer is changed, so an exception from it leaves the rows and the
  // cursor as they were.
  DeleteRow(rows_[at]);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
  visible_.erase(visible_.begin() + pos_);
  // Rows behind the erased one moved up, so their indexes drop by one: with 0, 2, 5 visible and 2
  // deleted, 0 and 4 remain. The position is kept and now denotes the following row, or the end.
  for (auto& v : visible_)
    if (v > at) --v;
}

// This version refuses, and DeleteCurrent then removes nothing.
void BufferedRows::DeleteRow(const Row&) {
  throw ComError(adErrFeatureNotAvailable, u"Current Recordset does not support updating.");
}

// ---------------------------------------------------------------- objects

RecordsetPtr Connection::Execute(const KRString& text, int options) {
  auto rows = ExecuteRows(text, options);
  // The text has already run at this point; the option only decides that the caller gets an empty
  // pointer instead of a recordset.
  if (options & adExecuteNoRecords) return {};
  auto rs = std::make_shared<Recordset>();
  rs->Attach(std::move(rows));
  return RecordsetPtr(rs);
}

int64_t Connection::ExecuteCounted(const KRString& text) {
  ExecuteRows(text, adExecuteNoRecords);
  // ExecuteRows reports no number of affected rows, so -1 stands for an unknown count.
  return -1;
}

// Collects a long value piece by piece. A value of another type is dropped and collecting starts
// afresh with the type of the piece; null and empty pieces change nothing.
void Parameter::AppendChunk(const Variant& piece) {
  if (piece.vt() == (VT_ARRAY | VT_UI1)) {
    if (value_.vt() != (VT_ARRAY | VT_UI1)) value_ = Variant::Bytes({});
    auto& b = value_.MutableBytes();
    b.insert(b.end(), piece.Bytes().begin(), piece.Bytes().end());
  } else if (piece.vt() == VT_BSTR) {
    if (value_.vt() != VT_BSTR) value_ = Variant::Bstr({});
    value_.MutableText() += piece.Text();
  } else if (!piece.IsNull() && !piece.IsEmpty()) {
    throw ComError(DISP_E_TYPEMISMATCH);
  }
}

void Command::AppendParameter(ParameterPtr parameter) {
  if (!parameter) throw ComError(E_POINTER);
  parameters_.push_back(std::move(parameter));
}

RecordsetPtr Command::Execute(int options) {
  // The command passes itself along so that the connection can reach its parameters. If no Rows
  // object comes back, the recordset returned is a closed one.
  auto rows = connection_->ExecuteCommand(*this, options);
  auto rs = std::make_shared<Recordset>();
  rs->Attach(std::move(rows));
  return RecordsetPtr(rs);
}

void Recordset::Open(const KRString& source, const ConnectionPtr& connection, int cursorType, int lockType,
                     int options) {
  // An open recordset has to be closed first. If OpenRows throws, rows_ is still empty, so Open
  // can be tried again.
  if (rows_) throw ComError(adErrObjectOpen, u"Operation is not allowed when the object is open.");
  cursorType_ = cursorType;
  lockType_ = lockType;
  filter_.clear();
  rows_ = connection->OpenRows(source, cursorType, lockType, options, cursorLocation_);
}

void Recordset::Close() {
  if (!rows_) throw ComError(adErrObjectClosed, u"Operation is not allowed when the object is closed.");
  rows_.reset();
  filter_.clear();
}

// Takes over the result of an execution without the check that Open makes: rows held before are
// released, and a null pointer leaves the recordset closed.
void Recordset::Attach(std::unique_ptr<Rows> rows) {
  rows_ = std::move(rows);
  filter_.clear();
}

// The one gate to the rows: the cursor and field methods below go through it, so on a closed
// recordset they throw instead of using a null pointer.
Rows& Recordset::rows() {
  if (!rows_) throw ComError(adErrObjectClosed, u"Operation is not allowed when the object is closed.");
  return *rows_;
}

bool Recordset::IsBOF() { return rows().AtBOF(); }
bool Recordset::IsEOF() { return rows().AtEOF(); }
int64_t Recordset::GetRecordCount() { return rows().RecordCount(); }
HRESULT Recordset::MoveFirst() { return rows().MoveFirst(); }
HRESULT Recordset::MoveNext() { return rows().MoveNext(); }
HRESULT Recordset::MovePrevious() { return rows().MovePrevious(); }
HRESULT Recordset::Move(int64_t count) { return rows().Move(count); }
int32_t Recordset::GetFieldCount() { return static_cast<int32_t>(rows().Fields().size()); }

const FieldInfo& Recordset::GetFieldInfo(int32_t index) {
  const auto& f = rows().Fields();
  if (index < 0 || static_cast<size_t>(index) >= f.size())
    throw ComError(adErrItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return f[static_cast<size_t>(index)];
}

// Letter case is ignored, and of several columns with the same name the first is found; the others
// can be reached only by index.
int32_t Recordset::FieldIndex(const KRString& name) {
  const auto& f = rows().Fields();
  for (size_t i = 0; i < f.size(); ++i)
    if (EqualsNoCase(f[i].name, name)) return static_cast<int32_t>(i);
  throw ComError(adErrItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

Variant Recordset::GetValue(int32_t index) { return rows().Value(index); }
Variant Recordset::GetValue(const KRString& name) { return rows().Value(FieldIndex(name)); }

void Recordset::SetFilter(const KRString& filter) {
  rows().SetFilter(filter);
  // Stored only after the rows accepted it, so filter_ never holds a text that was refused.
  filter_ = filter;
}

void Recordset::Delete(int) { rows().DeleteCurrent(); }
void Recordset::Update() { rows().Update(); }

// ---------------------------------------------------------------- provider

namespace {
std::mutex g_providerLock;
std::shared_ptr<Provider> g_provider;
}  // namespace

// The ODBC provider is made on first use. The caller gets a shared pointer and so keeps its
// provider alive even if SetProvider replaces it meanwhile.
std::shared_ptr<Provider> GetProvider() {
  std::lock_guard<std::mutex> lock(g_providerLock);
  // Runs with the lock held, so MakeOdbcProvider must not call GetProvider or SetProvider: the
  // mutex is not recursive.
  if (!g_provider) g_provider = MakeOdbcProvider();
  return g_provider;
}

// Affects objects created from now on. A null pointer makes the next GetProvider call set up the
// ODBC provider again.
void SetProvider(std::shared_ptr<Provider> provider) {
  std::lock_guard<std::mutex> lock(g_providerLock);
  g_provider = std::move(provider);
}

ConnectionPtr CreateConnection() {
  auto p = GetProvider();
  // The result may be an empty pointer if there is no provider, as with the three functions below.
  return p ? p->CreateConnection() : ConnectionPtr();
}
RecordsetPtr CreateRecordset() {
  auto p = GetProvider();
  return p ? p->CreateRecordset() : RecordsetPtr();
}
CommandPtr CreateCommand() {
  auto p = GetProvider();
  return p ? p->CreateCommand() : CommandPtr();
}
ParameterPtr CreateParameter() {
  auto p = GetProvider();
  return p ? p->CreateParameter() : ParameterPtr();
}

}  // namespace kr::ado
