#include "ScriptProvider.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "frame/KRDateLiteral.h"
#include "frame/KRSQLValue.h"

namespace krtool {

using kr::ado::ComError;
using kr::ado::FieldInfo;
using kr::ado::Variant;

namespace {

// A line a script runner reads as the end of a batch ("GO", "go 5").
bool IsBatchEndLine(std::string_view line) {
  // Blanks, tabs and a trailing carriage return are dropped first, so "  go 5\r" from a text with
  // CRLF line ends is still recognised.
  size_t b = 0, e = line.size();
  while (b < e && (line[b] == ' ' || line[b] == '\t' || line[b] == '\r')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
  if (e - b < 2) return false;
  if ((line[b] != 'g' && line[b] != 'G') || (line[b + 1] != 'o' && line[b + 1] != 'O')) return false;
  size_t i = b + 2;
  if (i == e) return true;
  // GO must be followed by a blank or the end of the line: "GOTO done" and "GO_1" are ordinary
  // text.
  if (line[i] != ' ' && line[i] != '\t') return false;
  while (i < e && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == e) return true;
  // After the blank only a repeat count may follow: "GO 5" ends a batch, "GO x" does not.
  for (; i < e; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

}  // namespace

const char16_t* ScriptWriter::SessionSettings() {
  // The settings the library's statements are written for. A script runner
  // does not give them all by itself (sqlcmd starts with QUOTED_IDENTIFIER
  // OFF), and indexes on computed columns and filtered indexes need them.
  return u"SET QUOTED_IDENTIFIER ON; SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; "
         u"SET CONCAT_NULL_YIELDS_NULL ON; SET ARITHABORT ON; SET NUMERIC_ROUNDABORT OFF;";
}

ScriptWriter::ScriptWriter(std::ostream& out) : out_(out) { Batch(SessionSettings()); }

namespace {

// The part the calling thread writes to, and the writer it belongs to.
struct OpenPart {
  const ScriptWriter* writer = nullptr;
  std::FILE* file = nullptr;
};
thread_local OpenPart t_part;

// The capture the calling thread's batches go to.
struct OpenCapture {
  const ScriptWriter* writer = nullptr;
  ScriptWriter::Capture* into = nullptr;
};
thread_local OpenCapture t_capture;

}  // namespace

ScriptWriter::~ScriptWriter() {
  for (auto& [number, file] : parts_) std::fclose(file);
}

void ScriptWriter::Batch(const KRString& text) {
  // Encoded and checked by the calling thread; only the writing is shared.
  thread_local std::string buffer;
  buffer.clear();
  buffer.resize(text.size() * 3);
  buffer.resize(kr::EncodeUtf8(text, buffer.data()));
  for (size_t start = 0; start <= buffer.size();) {
    size_t end = buffer.find('\n', start);
    std::string_view line(buffer.data() + start, (end == std::string::npos ? buffer.size() : end) - start);
    if (IsBatchEndLine(line))
      throw std::runtime_error("a statement holds a line that a script runner reads as GO; it cannot be written into a script");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  buffer += "\nGO\n";
  const bool setting = buffer.compare(0, 4, "SET ") == 0 || buffer.compare(0, 4, "USE ") == 0;
  if (t_capture.writer == this && t_capture.into) {
    t_capture.into->text += buffer;
    ++t_capture.into->batches;
    return;
  }
  if (t_part.writer == this && t_part.file) {
    if (std::fwrite(buffer.data(), 1, buffer.size(), t_part.file) != buffer.size())
      throw std::runtime_error("writing a temporary part of the script failed");
    std::lock_guard<std::mutex> guard(lock_);
    ++batches_;
    bytes_ += buffer.size();
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (setting && !inParts_) sessionSettings_.insert(buffer);
  // The script is one session: a job's own connection, setting up what the
  // session already has, adds nothing to it.
  if (setting && inParts_ && sessionSettings_.count(buffer)) return;
  out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  if (!out_) throw std::runtime_error("writing the script failed");
  ++batches_;
  bytes_ += buffer.size();
}

void ScriptWriter::BeginCapture(Capture& into) { t_capture = {this, &into}; }

void ScriptWriter::EndCapture() {
  if (t_capture.writer == this) t_capture = {};
}

void ScriptWriter::WriteCaptured(const Capture& capture) { Put(capture.text, capture.batches); }

bool ScriptWriter::HasSettings(const Capture& capture) const {
  std::lock_guard<std::mutex> guard(lock_);
  static const std::string kEnd = "\nGO\n";
  for (size_t start = 0; start < capture.text.size();) {
    const size_t end = capture.text.find(kEnd, start);
    if (end == std::string::npos) return false;
    if (!sessionSettings_.count(capture.text.substr(start, end + kEnd.size() - start))) return false;
    start = end + kEnd.size();
  }
  return true;
}

void ScriptWriter::Put(const std::string& text, uint64_t batches) {
  if (t_part.writer == this && t_part.file) {
    if (std::fwrite(text.data(), 1, text.size(), t_part.file) != text.size())
      throw std::runtime_error("writing a temporary part of the script failed");
  } else {
    std::lock_guard<std::mutex> guard(lock_);
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out_) throw std::runtime_error("writing the script failed");
  }
  std::lock_guard<std::mutex> guard(lock_);
  batches_ += batches;
  bytes_ += text.size();
}

void ScriptWriter::StartParts() {
  std::lock_guard<std::mutex> guard(lock_);
  inParts_ = true;
}

bool ScriptWriter::InParts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inParts_;
}

void ScriptWriter::BeginPart(size_t number) {
  // Removed by the system once closed, whatever happens to the copy.
  std::FILE* file = std::tmpfile();
  if (!file) throw std::runtime_error("cannot make a temporary part of the script");
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto [at, made] = parts_.emplace(number, file);
    if (!made) {
      std::fclose(file);
      throw std::runtime_error("a part of the script was begun twice");
    }
  }
  t_part = {this, file};
}

void ScriptWriter::EndPart() {
  if (t_part.writer == this) t_part = {};
}

void ScriptWriter::JoinParts() {
  std::lock_guard<std::mutex> guard(lock_);
  inParts_ = false;
  std::vector<char> chunk(1 << 20);
  std::string failure;
  for (auto& [number, file] : parts_) {
    if (failure.empty() && (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0))
      failure = "reading a temporary part of the script failed";
    while (failure.empty()) {
      const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
      if (n > 0) out_.write(chunk.data(), static_cast<std::streamsize>(n));
      if (!out_) failure = "writing the script failed";
      if (n < chunk.size()) {
        if (std::ferror(file)) failure = "reading a temporary part of the script failed";
        break;
      }
    }
    std::fclose(file);
  }
  parts_.clear();
  if (!failure.empty()) throw std::runtime_error(failure);
}

uint64_t ScriptWriter::Batches() const {
  std::lock_guard<std::mutex> guard(lock_);
  return batches_;
}

// Sums the times reported by the connections; with several threads at work the total can exceed
// the time that has passed on the clock.
void ScriptWriter::AddSeconds(double s) {
  std::lock_guard<std::mutex> guard(lock_);
  seconds_ += s;
}

double ScriptWriter::Seconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return seconds_;
}

uint64_t ScriptWriter::Bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

// ---------------------------------------------------------------------------
// Literals

namespace {

// Only the three narrow text types say no. An unlisted type gets the N prefix, which loses no
// characters.
bool IsUnicodeType(int32_t type) {
  switch (type) {
    case kr::ado::adChar:
    case kr::ado::adVarChar:
    case kr::ado::adLongVarChar:
      return false;
    default:
      return true;
  }
}

// adBoolean is left out on purpose of the callers' order: ParameterLiteral deals with text for a
// Boolean before it asks here.
bool IsNumberType(int32_t type) {
  switch (type) {
    case kr::ado::adSmallInt:
    case kr::ado::adInteger:
    case kr::ado::adSingle:
    case kr::ado::adDouble:
    case kr::ado::adCurrency:
    case kr::ado::adDecimal:
    case kr::ado::adTinyInt:
    case kr::ado::adUnsignedTinyInt:
    case kr::ado::adUnsignedSmallInt:
    case kr::ado::adUnsignedInt:
    case kr::ado::adBigInt:
    case kr::ado::adUnsignedBigInt:
    case kr::ado::adNumeric:
    case kr::ado::adVarNumeric:
      return true;
    default:
      return false;
  }
}

bool IsAscii(KRStringView text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// kr::IsSpace, where the compiler sees it: numbers are trimmed by the hundred.
bool IsBlankChar(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// All blanks (or empty): what trims to nothing.
bool IsBlank(KRStringView text) {
  for (char16_t c : text)
    if (!IsBlankChar(c)) return false;
  return true;
}

// The literals are appended to the statement being built: a batch holds
// hundreds of them, and a string of its own for each would cost more than
// the writing.
void AppendAscii(KRString& out, const char* from, const char* to) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(to - from));
  char16_t* p = out.data() + at;
  while (from != to) *p++ = static_cast<unsigned char>(*from++);
}

void AppendInt(KRString& out, int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  AppendAscii(out, buf, r.ptr);
}

void AppendUnsigned(KRString& out, uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  AppendAscii(out, buf, r.ptr);
}

// As printf's "%0<width>d": zeros after the sign up to the width.
void AppendPadded(KRString& out, int64_t value, size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const char* digits = buf;
  if (value < 0) {
    out.push_back(u'-');
    ++digits;
  }
  for (size_t n = static_cast<size_t>(r.ptr - buf); n < width; ++n) out.push_back(u'0');
  AppendAscii(out, digits, r.ptr);
}

// Every apostrophe doubled.
void AppendEscaped(KRString& out, KRStringView text) {
  size_t from = 0;
  for (size_t at = text.find(u'\''); at != KRStringView::npos; at = text.find(u'\'', at + 1)) {
    out.append(text.data() + from, at + 1 - from);
    out.push_back(u'\'');
    from = at + 1;
  }
  out.append(text.data() + from, text.size() - from);
}

// A text literal that keeps the whole value on one line of the script and
// never shows "$(" to a runner that substitutes variables: line breaks become
// NCHAR(13) / NCHAR(10), a NUL character NCHAR(0), and a "$" before "(" ends a
// piece. An N'' literal when unicode is set, or when wide is set and the text
// holds a character beyond ASCII.
void AppendTextLiteral(KRString& out, KRStringView text, bool unicode, bool wide = false) {
  // One look at each character: whether the text can stand in one quoted
  // literal, needs an N'' literal and has apostrophes to double.
  const size_t n = text.size();
  bool plain = true, ascii = true, quotes = false;
  size_t i = 0;
  // Four characters at a time while none is beyond ASCII or below "(".
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if ((w & 0xFF80FF80FF80FF80ull) | ((w - 0x0028002800280028ull) & ~w & 0x8000800080008000ull)) break;
  }
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (c > u'\'' && c < 0x80) continue;
    if (c >= 0x80) {
      ascii = false;
    } else if (c == u'\'') {
      quotes = true;
    } else if (c == u'\r' || c == u'\n' || c == u'\0' || (c == u'$' && i + 1 < n && text[i + 1] == u'(')) {
      plain = false;
      break;
    }
  }
  if (plain) {
    const bool national = unicode || (wide && !ascii);
    if (quotes) {
      if (national) out.push_back(u'N');
      out.push_back(u'\'');
      AppendEscaped(out, text);
      out.push_back(u'\'');
      return;
    }
    const size_t at = out.size();
    out.resize(at + n + (national ? 3 : 2));
    char16_t* p = out.data() + at;
    if (national) *p++ = u'N';
    *p++ = u'\'';
    std::char_traits<char16_t>::copy(p, text.data(), n);
    p[n] = u'\'';
    return;
  }
  // Pieces joined with "+" are NVARCHAR(4000) at most unless one of them is
  // NVARCHAR(MAX): a longer value would be cut without a word.
  if (text.size() > 4000) out += u"CAST(N'' AS NVARCHAR(MAX))+";
  bool any = false;  // a piece is written
  size_t start = 0;  // of the piece being gathered
  auto flush = [&](size_t end) {
    if (end == start) return;
    if (any) out.push_back(u'+');
    out += u"N'";
    AppendEscaped(out, text.substr(start, end - start));
    out.push_back(u'\'');
    any = true;
  };
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n' || c == u'\0') {
      flush(i);
      if (any) out.push_back(u'+');
      out += c == u'\r' ? u"NCHAR(13)" : c == u'\n' ? u"NCHAR(10)" : u"NCHAR(0)";
      any = true;
      start = i + 1;
    } else if (c == u'$' && i + 1 < n && text[i + 1] == u'(') {
      flush(i + 1);
      start = i + 1;
    }
  }
  flush(n);
}


// A sign, digits with one full stop or comma among them, an exponent: what
// the library reads as a number (the text without its blanks). comma: where
// the comma stands, npos for none.
bool IsNumberGrammar(KRStringView text, size_t& comma) {
  comma = text.find(u',');
  return kr::IsNumberText(text);
}

// The number without its blanks and with a full stop for a decimal comma.
void AppendCheckedNumber(KRString& out, KRStringView text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankChar(text[b])) ++b;
  while (e > b && IsBlankChar(text[e - 1])) --e;
  const KRStringView t = text.substr(b, e - b);
  size_t comma = 0;
  if (!IsNumberGrammar(t, comma))
    throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The value " + KRString(text) + u" is not a number.");
  const size_t at = out.size();
  out.append(t);
  // The grammar allows one comma, as the decimal point.
  if (comma != KRStringView::npos) out[at + comma] = u'.';
}

KRString CheckedNumber(KRStringView text) {
  KRString out;
  AppendCheckedNumber(out, text);
  return out;
}

bool IsFloatType(int32_t type) { return type == kr::ado::adDouble || type == kr::ado::adSingle; }

// Always with an exponent: T-SQL reads a number without one as NUMERIC (at most
// 38 digits, and the rows of a UNION ALL share one precision and scale, which
// cuts small values when large ones are in the same batch), one with an
// exponent as FLOAT. The shortest text that reads back as the same value.
void AppendDoubleText(KRString& out, double d, bool single) {
  if (!std::isfinite(d)) throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"SQL Server holds no infinite or NaN number.");
  char buf[64];
  std::to_chars_result r{};
  if (single) {
    const float f = static_cast<float>(d);
    if (!std::isfinite(f))
      throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The value " + kr::FromAscii(kr::DoubleToShortest(d)) +
                                                       u" lies outside the range of a REAL.");
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  }
  std::replace(buf, r.ptr, 'e', 'E');
  AppendAscii(out, buf, r.ptr);
}

// The text of a value for a FLOAT or REAL parameter, read as the double the
// server would make of it and written as an E-literal.
void AppendFloatFromText(KRString& out, KRStringView text, bool single) {
  const KRString number = CheckedNumber(text);
  std::optional<double> d = kr::ParseDouble(number);
  if (!d)
    throw ComError(kr::ado::DISP_E_TYPEMISMATCH,
                   u"The value " + KRString(text) + u" lies outside the range of a FLOAT.");
  AppendDoubleText(out, *d, single);
}

// The SQL type a NULL of the parameter is cast to, empty when the parameter's
// type says too little. Text, dates and bytes travel as text or bytes, so their
// NULL is of that kind: it converts to the column's type as the values do.
KRString NullTypeOf(const kr::ado::Parameter& parameter) {
  using namespace kr::ado;
  // Unsigned types take the next wider signed type, since SQL Server has no unsigned ones above
  // TINYINT: 65535 does not fit a SMALLINT, 4294967295 does not fit an INT, and the largest 64-bit
  // value has 20 digits.
  switch (parameter.GetType()) {
    case adBoolean: return u"BIT";
    case adTinyInt:
    case adUnsignedTinyInt: return u"TINYINT";
    case adSmallInt: return u"SMALLINT";
    case adInteger:
    case adUnsignedSmallInt: return u"INT";
    case adBigInt:
    case adUnsignedInt: return u"BIGINT";
    case adUnsignedBigInt: return u"DECIMAL(20,0)";
    case adSingle: return u"REAL";
    case adDouble: return u"FLOAT";
    case adCurrency: return u"MONEY";
    case adNumeric:
    case adDecimal:
    case adVarNumeric: {
      const int p = parameter.GetPrecision();
      // SQL Server takes a precision from 1 to 38. Outside that range the empty result makes
      // CommandWithLiterals write a bare NULL; the next line keeps the scale from exceeding the
      // precision, which the server would refuse.
      if (p < 1 || p > 38) return KRString();
      const int s = std::min<int>(parameter.GetNumericScale(), p);
      return u"DECIMAL(" + kr::ToText(p) + u"," + kr::ToText(s) + u")";
    }
    // A length of 1 is enough here and for the types below, as the cast holds nothing but NULL.
    case adChar:
    case adVarChar:
    case adLongVarChar: return u"VARCHAR(1)";
    case adWChar:
    case adVarWChar:
    case adLongVarWChar:
    case adBSTR: return u"NVARCHAR(1)";
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: return u"VARBINARY(1)";
    case adDate:
    case adDBTimeStamp: return u"DATETIME";
    case adDBDate: return u"DATE";
    case adDBTime: return u"TIME";
    case adGUID: return u"UNIQUEIDENTIFIER";
    case adVariant: return u"SQL_VARIANT";
    default: return KRString();
  }
}

// An unset value counts as NULL, in step with the first cases of ParameterLiteral.
bool IsNullValue(const kr::ado::Parameter& parameter) {
  const auto vt = parameter.GetValue().vt();
  return vt == kr::ado::VT_EMPTY || vt == kr::ado::VT_NULL;
}

// Includes the characters that may start or continue a T-SQL name, so that "@all" or "#select" is
// read as one word and not as a keyword.
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'@' ||
         c == u'#' || c == u'$';
}

void AppendParameterLiteral(KRString& out, const kr::ado::Parameter& parameter) {
  const Variant& v = parameter.GetValue();
  const int32_t type = parameter.GetType();
  switch (v.vt()) {
    case kr::ado::VT_EMPTY:
    case kr::ado::VT_NULL:
      out += u"NULL";
      return;
    case kr::ado::VT_BOOL:
      out.push_back(v.BoolValue() ? u'1' : u'0');
      return;
    case kr::ado::VT_I1:
    case kr::ado::VT_I2:
    case kr::ado::VT_I4:
    case kr::ado::VT_I8:
    case kr::ado::VT_INT:
    case kr::ado::VT_UI1:
    case kr::ado::VT_UI2:
    case kr::ado::VT_UI4:
    case kr::ado::VT_UINT:
      AppendInt(out, v.AsInt64());
      return;
    case kr::ado::VT_UI8:
      AppendUnsigned(out, v.AsUInt64());
      return;
    case kr::ado::VT_R4:
      AppendDoubleText(out, v.AsDouble(), true);
      return;
    case kr::ado::VT_R8:
      AppendDoubleText(out, v.AsDouble(), false);
      return;
    case kr::ado::VT_CY: {
      const int64_t s = v.CyScaled();
      const uint64_t a = s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
      if (s < 0) out.push_back(u'-');
      AppendUnsigned(out, a / 10000);
      out.push_back(u'.');
      AppendPadded(out, static_cast<int64_t>(a % 10000), 4);
      return;
    }
    case kr::ado::VT_DECIMAL:
      if (IsFloatType(type)) AppendFloatFromText(out, v.Text(), type == kr::ado::adSingle);
      else AppendCheckedNumber(out, v.Text());
      return;
    case kr::ado::VT_DATE: {
      kr::ado::DateParts p;
      if (!kr::ado::DateToParts(v.DateValue(), p))
        throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"The date lies outside the years 100 to 9999.");
      // ISO 8601 with its T: read alike under every DATEFORMAT and language.
      out.push_back(u'\'');
      AppendPadded(out, p.year, 4);
      out.push_back(u'-');
      AppendPadded(out, p.month, 2);
      out.push_back(u'-');
      AppendPadded(out, p.day, 2);
      out.push_back(u'T');
      AppendPadded(out, p.hour, 2);
      out.push_back(u':');
      AppendPadded(out, p.minute, 2);
      out.push_back(u':');
      AppendPadded(out, p.second, 2);
      out.push_back(u'.');
      AppendPadded(out, p.nanosecond / 1000000, 3);
      out.push_back(u'\'');
      return;
    }
    case kr::ado::VT_BSTR: {
      const KRString& text = v.Text();
      if (type == kr::ado::adBoolean) {
        KRString t = kr::Trim(text);
        if (kr::EqualsNoCase(t, u"true")) {
          out.push_back(u'1');
        } else if (kr::EqualsNoCase(t, u"false")) {
          out.push_back(u'0');
        } else {
          KRString n = CheckedNumber(t);
          out.push_back(kr::LeadingDouble(n) != 0 ? u'1' : u'0');
        }
        return;
      }
      // An empty text for a number column stands for no value.
      if (IsFloatType(type)) {
        if (IsBlank(text)) out += u"NULL";
        else AppendFloatFromText(out, text, type == kr::ado::adSingle);
        return;
      }
      if (IsNumberType(type)) {
        if (IsBlank(text)) out += u"NULL";
        else AppendCheckedNumber(out, text);
        return;
      }
      // A date sent as text is written in the form every DATEFORMAT reads alike.
      if (type == kr::ado::adDate || type == kr::ado::adDBDate || type == kr::ado::adDBTimeStamp) {
        AppendTextLiteral(out, kr::NeutralDateText(text), !IsAscii(text));
        return;
      }
      AppendTextLiteral(out, text, IsUnicodeType(type), true);
      return;
    }
    case kr::ado::VT_ARRAY | kr::ado::VT_UI1: {
      static const char16_t* hex = u"0123456789ABCDEF";
      const auto& bytes = v.Bytes();
      const size_t at = out.size();
      out.resize(at + 2 + bytes.size() * 2);
      char16_t* p = out.data() + at;
      *p++ = u'0';
      *p++ = u'x';
      for (uint8_t b : bytes) {
        *p++ = hex[b >> 4];
        *p++ = hex[b & 15];
      }
      return;
    }
    default:
      throw ComError(kr::ado::DISP_E_TYPEMISMATCH, u"A parameter value of this type cannot be written into a script.");
  }
}

}  // namespace

KRString ParameterLiteral(const kr::ado::Parameter& parameter) {
  KRString out;
  AppendParameterLiteral(out, parameter);
  return out;
}

namespace {

// Whether the word (ASCII letters, digits and _@#$) is the keyword, in any case.
bool IsKeyword(KRStringView word, const char* keyword) {
  size_t i = 0;
  for (; keyword[i]; ++i) {
    if (i >= word.size()) return false;
    char16_t c = word[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(keyword[i])) return false;
  }
  return i == word.size();
}

// Where each marker of a statement stands, and the row of a multi-row insert
// ("VALUES (?,?), (?,?)" or "SELECT ?,? UNION ALL SELECT ?,?") it stands in.
struct Markers {
  std::vector<size_t> at;
  std::vector<size_t> row;
  size_t rows = 1;
  bool selects = false;
  size_t valueRows = 0;
};

Markers FindMarkers(const KRString& text, size_t expected) {
  Markers m;
  m.at.reserve(expected);
  m.row.reserve(expected);
  size_t row = 0;
  bool afterValues = false;
  int depth = 0;
  bool afterUnion = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\'' || c == u'[' || c == u'"') {
      // A quoted part is skipped whole: a "?" inside is not a marker.
      char16_t close = c == u'[' ? u']' : c;
      size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (text[j] == close) {
          if (j + 1 < text.size() && text[j + 1] == close) {
            ++j;
            continue;
          }
          break;
        }
      }
      i = j;
      afterUnion = false;
      continue;
    }
    if (c == u'?') {
      m.at.push_back(i);
      m.row.push_back(row);
      afterUnion = false;
      continue;
    }
    if (IsWordChar(c) && (i == 0 || !IsWordChar(text[i - 1]))) {
      size_t j = i;
      while (j < text.size() && IsWordChar(text[j])) ++j;
      const KRStringView word(text.data() + i, j - i);
      if (IsKeyword(word, "SELECT")) m.selects = true;
      if (afterUnion && IsKeyword(word, "ALL")) ++row;
      if (depth == 0 && IsKeyword(word, "VALUES")) afterValues = true;
      afterUnion = IsKeyword(word, "UNION");
      i = j - 1;
      continue;
    }
    if (c == u'(') {
      // Each parenthesis at the top level after VALUES opens a row.
      if (afterValues && depth == 0 && m.valueRows++ > 0) ++row;
      ++depth;
    } else if (c == u')' && depth > 0) {
      --depth;
    }
  }
  m.rows = row + 1;
  return m;
}

// The markers of the statement last read by this thread: a copy sends the
// same statement for every full batch of a table, and the search of a
// statement of a thousand markers costs more than comparing its text.
const Markers& MarkersOf(const KRString& text, size_t expected) {
  thread_local KRString lastText;
  thread_local Markers last;
  thread_local bool known = false;
  if (known && text == lastText) return last;
  known = false;
  last = FindMarkers(text, expected);
  // A long statement is not kept: it is rarely sent twice.
  if (text.size() <= 65536) {
    lastText = text;
    known = true;
  }
  return last;
}

// An untyped NULL is an INT: a column that is NULL in every row of such an
// insert would reach the table as INT, which dates, times and texts refuse.
// Its NULLs carry the parameter's type instead.
std::vector<bool> TypedNulls(const KRString& text, const std::vector<kr::ado::ParameterPtr>& params,
                             const Markers& markers) {
  std::vector<bool> typedNull(params.size(), false);
  const size_t rows = markers.rows;
  size_t first = 0;
  while (first < text.size() && kr::IsSpace(text[first])) ++first;
  const bool rowInsert = (markers.selects || markers.valueRows > 1) && !params.empty() && params.size() % rows == 0 &&
                         kr::StartsWith(kr::ToUpper(KRStringView(text).substr(first, 6)), u"INSERT");
  if (!rowInsert) return typedNull;
  const size_t perRow = params.size() / rows;
  for (size_t r = 0, m = 0; r < rows; ++r)
    for (size_t k = 0; k < perRow; ++k, ++m)
      if (markers.row[m] != r) return typedNull;
  for (size_t column = 0; column < perRow; ++column) {
    bool allNull = true;
    for (size_t r = 0; r < rows && allNull; ++r) allNull = IsNullValue(*params[r * perRow + column]);
    if (!allNull) continue;
    for (size_t r = 0; r < rows; ++r) typedNull[r * perRow + column] = true;
  }
  return typedNull;
}

}  // namespace

KRString CommandWithLiterals(const kr::ado::Command& command) {
  const KRString& text = command.GetCommandText();
  const auto& params = command.Parameters();
  const Markers& markers = MarkersOf(text, params.size());
  if (markers.row.size() > params.size())
    throw ComError(kr::ado::E_INVALIDARG, u"The statement has more markers than parameters.");
  if (markers.row.size() != params.size())
    throw ComError(kr::ado::E_INVALIDARG, u"The statement has fewer markers than parameters.");
  const std::vector<bool> typedNull = TypedNulls(text, params, markers);

  // The text between markers is copied as it is.
  KRString out;
  out.reserve(text.size() + params.size() * 16);
  size_t from = 0;
  for (size_t m = 0; m < params.size(); ++m) {
    out.append(text, from, markers.at[m] - from);
    from = markers.at[m] + 1;
    KRString type = typedNull[m] ? NullTypeOf(*params[m]) : KRString();
    if (type.empty()) {
      AppendParameterLiteral(out, *params[m]);
    } else {
      out += u"CAST(NULL AS ";
      out += type;
      out += u")";
    }
  }
  out.append(text, from, KRString::npos);
  return out;
}

// ---------------------------------------------------------------------------
// Catalog

namespace {

// Builds a rowset the caller owns. The fields are declared as wide text even where the values are
// numbers or Booleans; without rows it still carries the column names.
std::unique_ptr<kr::ado::Rows> Result(std::vector<KRString> names, std::vector<kr::ado::BufferedRows::Row> rows = {}) {
  std::vector<FieldInfo> fields;
  for (auto& n : names) {
    FieldInfo f;
    f.name = std::move(n);
    f.type = kr::ado::adVarWChar;
    fields.push_back(std::move(f));
  }
  return std::make_unique<kr::ado::BufferedRows>(std::move(fields), std::move(rows));
}

Variant IntOrNull(bool present, int32_t v) { return present ? Variant::I4(v) : Variant::Null(); }

// Takes a name with or without brackets: "[a]]b]" becomes "a]b", while a plain name is only
// trimmed.
KRString Unbracket(KRString name) {
  name = kr::Trim(name);
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
    name = name.substr(1, name.size() - 2);
    kr::ReplaceAll(name, u"]]", u"]");
  }
  return name;
}

}  // namespace

// master is known from the start, matching the database in which a new connection begins.
ScriptCatalog::ScriptCatalog(KRString version) : version_(std::move(version)) { databases_.push_back(u"master"); }

// Adding a table again, with names compared without regard to case, replaces the earlier
// description in its place instead of listing the table twice.
void ScriptCatalog::AddTable(CatalogTable table) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& t : tables_) {
    if (kr::EqualsNoCase(t.name, table.name) && kr::EqualsNoCase(t.schema, table.schema)) {
      t = std::move(table);
      return;
    }
  }
  tables_.push_back(std::move(table));
}

void ScriptCatalog::AddDatabase(const KRString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& d : databases_)
    if (kr::EqualsNoCase(d, name)) return;
  databases_.push_back(name);
}

bool ScriptCatalog::HasDatabase(const KRString& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& d : databases_)
    if (kr::EqualsNoCase(d, name)) return true;
  return false;
}

// Takes no lock: the caller must hold lock_ and keep holding it while it uses the pointer, because
// AddTable may overwrite or move the entry. The quotes are part of the search, so N'Orders' does
// not match N'OrdersOld'.
const CatalogTable* ScriptCatalog::FindTableInQuery(const KRString& query) const {
  for (const auto& t : tables_) {
    KRString name = u"N'" + kr::EscapeLiteral(t.name) + u"'";
    KRString schema = u"N'" + kr::EscapeLiteral(t.schema.empty() ? KRString(u"dbo") : t.schema) + u"'";
    if (kr::Contains(query, name) && kr::Contains(query, schema)) return &t;
  }
  return nullptr;
}

std::unique_ptr<kr::ado::Rows> ScriptCatalog::ColumnRows(const CatalogTable& table) {
  std::vector<kr::ado::BufferedRows::Row> rows;
  for (const auto& c : table.columns) {
    // Only 0 means no length; -1, which SQL Server reports for MAX types, is passed on.
    const bool hasLength = c.maxLength != 0;
    // The precision decides for the scale too: a DECIMAL(10,0) reports scale 0, a text column NULL
    // for both.
    const bool number = c.precision > 0;
    // The values must stay in the order of the names passed to Result below. An identity column
    // reports 1 for both seed and increment.
    rows.push_back({Variant::Bstr(c.dataType), Variant::Bstr(c.name), Variant::Bstr(c.nullable ? u"YES" : u"NO"),
                    IntOrNull(hasLength, c.maxLength),
                    c.defaultText.empty() ? Variant::Null() : Variant::Bstr(c.defaultText),
                    IntOrNull(number, c.precision), IntOrNull(number, c.scale),
                    IntOrNull(c.datetimePrecision >= 0, c.datetimePrecision),
                    c.identity ? Variant::Bool(true) : Variant::Null(), IntOrNull(c.identity, 1),
                    IntOrNull(c.identity, 1)});
  }
  return Result({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                 u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                 u"increment_value"},
                std::move(rows));
}

std::unique_ptr<kr::ado::Rows> ScriptCatalog::Answer(const KRString& query) const {
  std::lock_guard<std::mutex> guard(lock_);
  const KRString q = kr::ToUpper(query);
  if (kr::Contains(q, u"@@VERSION")) return Result({u"version"}, {{Variant::Bstr(version_)}});
  if (kr::Contains(q, u"SERVERPROPERTY('PRODUCTVERSION')")) {
    // The version number of the text ("... - 15.0.2000.5 ..."), an on-premises engine.
    KRString number;
    for (size_t i = 0; i < version_.size() && number.empty(); ++i) {
      size_t end = i;
      while (end < version_.size() && version_[end] >= u'0' && version_[end] <= u'9') ++end;
      if (end > i && end < version_.size() && version_[end] == u'.' && (i == 0 || version_[i - 1] == u' ')) {
        while (end < version_.size() && version_[end] != u' ') ++end;
        number = version_.substr(i, end - i);
      }
      if (end > i) i = end;
    }
    return Result({u"product_version", u"engine_edition"}, {{Variant::Bstr(number), Variant::I4(3)}});
  }
  if (kr::Contains(q, u"INFORMATION_SCHEMA.COLUMNS")) {
    const CatalogTable* t = FindTableInQuery(query);
    if (t != nullptr) return ColumnRows(*t);
    return ColumnRows(CatalogTable{});
  }
  if (kr::Contains(q, u"SP_MSHELPCOLUMNS")) {
    // The 2000 generation's column listing of the named table.
    std::vector<kr::ado::BufferedRows::Row> rows;
    for (const auto& t : tables_) {
      const KRString schema = t.schema.empty() ? KRString(u"dbo") : t.schema;
      const KRString named = u"N'" + kr::EscapeLiteral(kr::QuoteIdentifier(schema) + u"." + kr::QuoteIdentifier(t.name)) + u"'";
      if (!kr::Contains(query, named)) continue;
      for (const auto& c : t.columns) {
        // Lengths in bytes, as the procedure gives them.
        const bool wide = c.dataType == u"nvarchar" || c.dataType == u"nchar";
        const int32_t bytes = c.maxLength > 0 && wide ? c.maxLength * 2 : c.maxLength;
        rows.push_back({Variant::Bstr(c.name), Variant::Bstr(c.dataType), Variant::I4(c.nullable ? 1 : 0),
                        Variant::I4(bytes), Variant::I4(c.precision), Variant::I4(c.scale),
                        c.defaultText.empty() ? Variant::Null() : Variant::Bstr(c.defaultText),
                        Variant::I4(c.identity ? 1 : 0), Variant::I4(c.identity ? 1 : 0), Variant::I4(0)});
      }
    }
    return Result({u"col_name", u"col_basetypename", u"col_null", u"col_len", u"col_prec", u"col_scale", u"text",
                   u"col_seed", u"col_increment", u"col_iscomputed"},
                  std::move(rows));
  }
  if (kr::Contains(q, u"SP_HELPINDEX")) return Result({u"index_name", u"index_description", u"index_keys"});
  if (kr::Contains(q, u"TABLE_CONSTRAINTS")) return Result({u"CONSTRAINT_NAME"});
  if (kr::Contains(q, u"INFORMATION_SCHEMA.TABLES")) {
    std::vector<const CatalogTable*> list;
    for (const auto& t : tables_) list.push_back(&t);
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return kr::CompareNoCase(a->name, b->name) < 0; });
    std::vector<kr::ado::BufferedRows::Row> rows;
    for (auto* t : list) rows.push_back({Variant::Bstr(t->name), Variant::Bstr(t->schema.empty() ? u"dbo" : t->schema)});
    return Result({u"TABLE_NAME", u"TABLE_SCHEMA"}, std::move(rows));
  }
  if (kr::Contains(q, u"SYS.PARTITIONS") || kr::Contains(q, u"DM_DB_PARTITION_STATS") || kr::Contains(q, u"COUNT(") ||
      kr::Contains(q, u"COUNT_BIG("))
    return Result({u"count"}, {{Variant::I4(0)}});
  if (kr::Contains(q, u"SP_DATABASES") || kr::Contains(q, u"SYS.DATABASES")) {
    std::vector<kr::ado::BufferedRows::Row> rows;
    for (const auto& d : databases_)
      if (!kr::Contains(q, u"WHERE") || kr::Contains(query, u"'" + kr::EscapeLiteral(d) + u"'"))
        rows.push_back({Variant::Bstr(d)});
    return Result({u"DATABASE_NAME"}, std::move(rows));
  }
  if (kr::Contains(q, u"INFORMATION_SCHEMA.SCHEMATA")) {
    // A new database has the default schema only.
    if (kr::Contains(q, u"'DBO'")) return Result({u"SCHEMA_NAME"}, {{Variant::Bstr(u"dbo")}});
    return Result({u"SCHEMA_NAME"});
  }
  return nullptr;
}

// Gives the column names of the table and no rows, which is enough for a caller that opens a table
// to learn its fields.
std::unique_ptr<kr::ado::Rows> ScriptCatalog::OpenTable(const KRString& source) const {
  std::lock_guard<std::mutex> guard(lock_);
  // "[schema].[name]" or "[name]".
  KRString schema, name = source;
  // In "[dbo].[Orders]" the match is at 4: the first five characters are "[dbo]", and the name
  // starts at 6, past the bracket and the dot.
  size_t dot = source.find(u"].[");
  if (dot != KRString::npos) {
    schema = Unbracket(source.substr(0, dot + 1));
    name = source.substr(dot + 2);
  }
  name = Unbracket(name);
  for (const auto& t : tables_) {
    if (!kr::EqualsNoCase(t.name, name)) continue;
    // A source without a schema takes the first table of that name in any schema; a table stored
    // without a schema counts as dbo.
    if (!schema.empty() && !kr::EqualsNoCase(t.schema.empty() ? KRString(u"dbo") : t.schema, schema)) continue;
    std::vector<KRString> names;
    for (const auto& c : t.columns) names.push_back(c.name);
    return Result(std::move(names));
  }
  throw ComError(kr::ado::DB_E_ERRORSINCOMMAND, u"Invalid object name '" + source + u"'.");
}

// ---------------------------------------------------------------------------
// Provider

namespace {

// Whether the text begins with the word (upper-case ASCII) in any case. Only
// ASCII letters have ASCII capitals, so no other character can match.
bool BeginsWithNoCase(KRStringView text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Looks at the first word only: a batch of literals runs to many kilobytes.
bool ReturnsRows(KRStringView text) {
  size_t b = 0;
  while (b < text.size() && kr::IsSpace(text[b])) ++b;
  const KRStringView t = text.substr(b);
  return BeginsWithNoCase(t, "SELECT") || BeginsWithNoCase(t, "WITH") || BeginsWithNoCase(t, "EXEC") ||
         BeginsWithNoCase(t, "SP_");
}

// One connection of the provider. Its open flag and current database have no lock, unlike the
// shared writer and catalog, so one connection should not be used from several threads at once.
class ScriptConnection : public kr::ado::Connection {
 public:
  ScriptConnection(std::shared_ptr<ScriptWriter> writer, std::shared_ptr<ScriptCatalog> catalog)
      : writer_(std::move(writer)), catalog_(std::move(catalog)) {}

  // The arguments are ignored, since there is nothing to connect to. Opening and closing change
  // only the flag; the current database is kept.
  void Open(const KRString&, const KRString&, const KRString&, int) override { open_ = true; }
  void Close() override { open_ = false; }
  int GetState() override { return open_ ? kr::ado::adStateOpen : kr::ado::adStateClosed; }
  KRString GetDefaultDatabase() override { return database_; }
  void SetDefaultDatabase(const KRString& name) override {
    KRString plain = Unbracket(name);
    // The name must be known to the catalog, either added directly or by a CREATE DATABASE that
    // passed through ExecuteRows.
    if (!catalog_->HasDatabase(plain))
      throw ComError(kr::ado::DB_E_ERRORSINCOMMAND, u"Database '" + plain + u"' does not exist.");
    // Choosing the current database again writes no USE batch. Otherwise database_ changes only
    // after the write, so a failed write leaves it as it was.
    if (kr::EqualsNoCase(plain, database_)) return;
    Write(u"USE " + kr::QuoteIdentifier(plain));
    database_ = plain;
  }

  std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString& text, int options) override {
    CheckOpen();
    // With adExecuteNoRecords even an EXEC or SELECT is written to the script, as the caller
    // expects no rows back.
    if ((options & kr::ado::adExecuteNoRecords) == 0 && ReturnsRows(text)) return Answer(text);
    Write(text);
    // Comes after the write, so a statement the writer refused changes neither the catalog nor the
    // current database.
    Follow(text);
    return nullptr;
  }

  std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& source, int, int, int options, int) override {
    CheckOpen();
    if (options & kr::ado::adCmdTable) return catalog_->OpenTable(source);
    return Answer(source);
  }

  std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command& command, int) override {
    CheckOpen();
    // The time covers making the literals and writing the batch, including any wait for the
    // writer's lock. Queries answered by the catalog and failed writes are not counted.
    const auto start = std::chrono::steady_clock::now();
    KRString text = CommandWithLiterals(command);
    if (ReturnsRows(text)) return Answer(text);
    Write(text);
    writer_->AddSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return nullptr;
  }

 private:
  void CheckOpen() {
    if (!open_) throw ComError(kr::ado::adErrObjectClosed, u"Operation is not allowed when the object is closed.");
  }
  std::unique_ptr<kr::ado::Rows> Answer(const KRString& text) {
    auto rows = catalog_->Answer(text);
    // A query the catalog does not recognise gets an empty rowset with one column, so the caller
    // has an object to read instead of a null pointer.
    if (rows) return rows;
    return Result({u"value"});
  }
  // Turns the writer's errors into ComError, the kind the other failures of a connection have.
  void Write(const KRString& text) {
    try {
      writer_->Batch(text);
    } catch (const std::runtime_error& e) {
      throw ComError(kr::ado::E_FAIL, kr::FromUtf8(e.what()));
    }
  }
  // Keeps the current database as a server would after the batch.
  void Follow(const KRString& text) {
    // The upper-case copy is used for the tests only; names are cut from the original to keep
    // their case. 16 and 4 are the lengths of "CREATE DATABASE " and "USE " with their blank.
    KRString t = kr::Trim(text);
    KRString u = kr::ToUpper(t);
    if (kr::StartsWith(u, u"CREATE DATABASE ")) {
      catalog_->AddDatabase(Unbracket(t.substr(16)));
    } else if (kr::StartsWith(u, u"USE ")) {
      KRString name = Unbracket(t.substr(4));
      // In "USE [Shop];" the semicolon hides the closing bracket from the first Unbracket, so the
      // brackets are taken off again once it is gone.
      if (!name.empty() && name.back() == u';') name = Unbracket(name.substr(0, name.size() - 1));
      database_ = name;
    }
  }

  std::shared_ptr<ScriptWriter> writer_;
  std::shared_ptr<ScriptCatalog> catalog_;
  bool open_ = false;
  KRString database_ = u"master";
};

}  // namespace

ScriptProvider::ScriptProvider(std::shared_ptr<ScriptWriter> writer, std::shared_ptr<ScriptCatalog> catalog)
    : writer_(std::move(writer)), catalog_(std::move(catalog)) {}

// Each call makes a new connection, closed and in master, that keeps the shared writer and catalog
// alive for as long as it exists.
kr::ado::ConnectionPtr ScriptProvider::CreateConnection() {
  return kr::ado::ConnectionPtr(std::make_shared<ScriptConnection>(writer_, catalog_));
}

}  // namespace krtool
