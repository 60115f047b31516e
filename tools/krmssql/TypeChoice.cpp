#include "TypeChoice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "frame/KRString.h"

namespace krtool {

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool Has(const std::string& t, const char* part) { return t.find(part) != std::string::npos; }

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += c >= 0xF0 ? 2 : 1;            // four-byte forms need a surrogate pair
  }
  return n;
}

}  // namespace

bool IsDecimalType(const std::string& t) { return t == "DECIMAL" || t == "NUMERIC"; }
bool IsBooleanType(const std::string& t) { return t == "BOOLEAN" || t == "BOOL"; }
bool IsDateType(const std::string& t) { return t == "DATETIME" || t == "DATE" || t == "TIMESTAMP" || t == "TIME"; }
bool IsBlobType(const std::string& t) { return t.empty() || Has(t, "BLOB"); }
bool IsLongTextType(const SourceColumn& c) {
  const std::string& t = c.baseType;
  if (Has(t, "INT") || IsDecimalType(t) || IsBooleanType(t) || IsDateType(t) || IsBlobType(t)) return false;
  if (Has(t, "REAL") || Has(t, "FLOA") || Has(t, "DOUB")) return false;
  return !(Has(t, "CHAR") && c.length > 0);
}

std::string PlainDecimal(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  size_t e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  // Spell out the exponent: 1.5e-3 -> 0.0015.
  int exponent = std::stoi(s.substr(e + 1));
  std::string mantissa = s.substr(0, e);
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  int pointAt = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) digits.erase(dot, 1);
  pointAt += exponent;
  std::string out;
  if (pointAt <= 0) {
    out = "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  } else if (pointAt >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
  }
  return negative ? "-" + out : out;
}

std::string PlainNumber(const SourceValue& v) {
  if (v.kind == SourceValue::Integer) return std::to_string(v.integer);
  if (v.kind == SourceValue::Float) return PlainDecimal(v.real);
  return std::string(v.text);
}

bool DecimalDigits(std::string_view text, int& intDigits, int& fracDigits) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '-' || text[i] == '+')) ++i;
  int before = 0, after = 0;
  bool dot = false, any = false, leading = true;
  for (; i < end; ++i) {
    char c = text[i];
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    if (dot) {
      ++after;
    } else {
      if (leading && c == '0') continue;  // leading zeros take no digit
      leading = false;
      ++before;
    }
  }
  if (!any) return false;
  // Trailing zeros of a fraction carry no value.
  if (dot) {
    size_t j = end;
    while (after > 0 && text[j - 1] == '0') {
      --after;
      --j;
    }
  }
  intDigits = before;
  fracDigits = after;
  return true;
}

void Observe(ColumnStats& s, const SourceValue& v) {
  s.dates.Add(v);
  s.minYear = std::min(s.minYear, s.dates.minYear);
  if (v.kind == SourceValue::Null) return;
  ++s.values;
  if (v.kind == SourceValue::Blob) {
    ++s.blobs;
    s.notNumber = true;
    s.notBoolean = true;
    s.maxChars = std::max(s.maxChars, v.bytes.size());
    return;
  }
  if (v.kind == SourceValue::Text) {
    ++s.texts;
    s.maxChars = std::max(s.maxChars, Utf16Length(v.text));
    if (v.text.size() > 5) {
      s.notBoolean = true;
    } else {
      std::string lower;
      for (char c : v.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "0" && lower != "1" && lower != "true" && lower != "false") s.notBoolean = true;
    }
    if (v.text.size() >= 5 && std::isdigit(static_cast<unsigned char>(v.text[0])) && v.text[4] == '-') {
      int year = 0;
      std::from_chars(v.text.data(), v.text.data() + 4, year);
      s.minYear = std::min(s.minYear, year);
    }
  } else {
    if (v.kind != SourceValue::Integer || (v.integer != 0 && v.integer != 1)) s.notBoolean = true;
    s.maxChars = std::max(s.maxChars, v.text.size());
  }
  int a = 0, b = 0;
  if (DecimalDigits(PlainNumber(v), a, b)) {
    s.intDigits = std::max(s.intDigits, a);
    s.fracDigits = std::max(s.fracDigits, b);
  } else {
    s.notNumber = true;
  }
}

std::string SourceTypeName(const SourceColumn& c) {
  const std::string& t = c.baseType;
  if (t == "SMALLINT" || t == "BIGINT" || t == "MEDIUMINT") return t;
  if (t == "TINYINT" || IsBooleanType(t)) return "SMALLINT";
  if (Has(t, "INT")) return "BIGINT";
  if (IsDecimalType(t)) return "DECIMAL";
  if (Has(t, "REAL") || Has(t, "FLOA") || Has(t, "DOUB")) return "DOUBLE";
  if (IsDateType(t)) return "DATETIME";
  if (IsBlobType(t)) return "LONGBLOB";
  if (Has(t, "CHAR") && c.length > 0) return "CHAR";  // becomes NVARCHAR(n)
  // Any other declared type keeps its values as (Unicode) text.
  return "TEXT";
}

void ParseTargetType(const std::string& text, std::string& name, int& length, int& scale) {
  std::string t = Upper(text);
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  length = -1;
  scale = 0;
  size_t open = t.find('(');
  if (open == std::string::npos || t.substr(open) == "(MAX)") {
    name = t;
    return;
  }
  name = t.substr(0, open);
  std::string args = t.substr(open + 1, t.size() - open - 2);
  size_t comma = args.find(',');
  auto number = [](const std::string& s) {
    int v = -1;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : -1;
  };
  length = number(args.substr(0, comma));
  if (comma != std::string::npos) scale = std::max(0, number(args.substr(comma + 1)));
}

TypeChoice ChooseType(const SourceColumn& c, bool keyColumn, const ColumnStats& s, const ChoiceOptions& o) {
  TypeChoice choice;
  choice.sourceType = SourceTypeName(c);
  const std::string& t = c.baseType;
  const std::string label = c.type.empty() ? std::string("(no type)") : c.type;

  // A key column must have a type the server can index.
  if (keyColumn && (IsLongTextType(c) || IsBlobType(t)) && !(Has(t, "CHAR") && c.length > 0)) {
    if (IsBlobType(t) && s.blobs > 0) {
      choice.fault = "a key column holding bytes; SQL Server keys take no long binary values";
      return choice;
    }
    size_t longest = std::max<size_t>(s.maxChars, 1);
    if (longest > 450) {
      choice.fault = "a key column with a value of " + std::to_string(longest) +
                     " characters; SQL Server keys hold at most 450";
      return choice;
    }
    choice.target = "NVARCHAR";
    choice.length = static_cast<int>(longest);
    choice.keepsData = true;
    choice.note = label + " key column becomes NVARCHAR(" + std::to_string(longest) +
                  "), the length of its longest value (NTEXT cannot be a key)";
    return choice;
  }

  auto mapped = o.maps.find(Upper(c.type));
  if (mapped == o.maps.end()) mapped = o.maps.find(t);
  if (mapped != o.maps.end()) {
    ParseTargetType(mapped->second, choice.target, choice.length, choice.scale);
    static const std::set<std::string> dateTargets = {"DATETIME", "DATETIME2", "SMALLDATETIME",
                                                      "DATE", "TIME", "DATETIMEOFFSET"};
    if (dateTargets.count(choice.target) && s.dates.notDates > 0)
      choice.fault = "holds values that are not dates (the first " + s.dates.firstNotDate + "); map it to NVARCHAR(MAX)";
    // DECIMAL without sizes is sized from the values, never DECIMAL(18,0),
    // which would round them.
    if ((choice.target == "DECIMAL" || choice.target == "NUMERIC") && choice.length < 0 && s.values > 0 && !s.notNumber) {
      const int integer = std::max(s.intDigits, 1);
      if (integer + s.fracDigits <= 38) {
        choice.length = integer + s.fracDigits;
        choice.scale = s.fracDigits;
        choice.note = label + " column becomes " + choice.target + "(" + std::to_string(choice.length) + "," +
                      std::to_string(choice.scale) + "), the smallest that holds its values";
      }
    }
    return choice;
  }

  if (IsDecimalType(t)) {
    if (s.values > 0 && s.notNumber) {
      choice.target = "NVARCHAR(MAX)";
      choice.keepsData = true;
      choice.note = label + " column holds values that are not numbers: kept as text, NVARCHAR(MAX)";
      return choice;
    }
    const int declaredScale = c.length > 0 ? c.scale : 0;
    const int declaredInt = c.length > 0 ? c.length - c.scale : 0;
    if (c.length > 0 && s.intDigits <= declaredInt && s.fracDigits <= declaredScale) return choice;
    const int scale = std::max(s.fracDigits, declaredScale);
    const int integer = std::max({s.intDigits, declaredInt, 1});
    if (s.values == 0 && c.length <= 0) {
      choice.target = "FLOAT";
      choice.note = label + " column without precision and without values to size it: FLOAT";
      return choice;
    }
    if (integer + scale > 38) {
      choice.target = "FLOAT";
      choice.note = label + " column needs " + std::to_string(integer + scale) +
                    " digits, more than DECIMAL holds: FLOAT, which keeps about 15 of them";
      return choice;
    }
    choice.target = "DECIMAL";
    choice.length = integer + scale;
    choice.scale = scale;
    choice.keepsData = true;
    choice.note = label + " column becomes DECIMAL(" + std::to_string(integer + scale) + "," + std::to_string(scale) +
                  "), the smallest that holds its values (" + std::to_string(s.intDigits) + " integer and " +
                  std::to_string(s.fracDigits) + " fraction digits)";
    return choice;
  }
  if (IsBooleanType(t)) {
    if (s.notBoolean) {
      choice.note = label + " column holds values other than 0 and 1: SMALLINT instead of BIT";
      return choice;
    }
    choice.target = "BIT";
    choice.keepsData = true;
    return choice;
  }
  if (IsDateType(t)) {
    // A value the server would not read as a date keeps the column as text.
    if (s.dates.notDates > 0) {
      const bool key = keyColumn && s.maxChars <= 450;
      choice.target = key ? "NVARCHAR" : "NVARCHAR(MAX)";
      choice.length = key ? static_cast<int>(std::max<size_t>(s.maxChars, 1)) : -1;
      choice.keepsData = true;
      choice.note = label + " column holds values that are not dates (" + std::to_string(s.dates.notDates) +
                    ", the first " + s.dates.firstNotDate + "): kept as text, " +
                    (key ? "NVARCHAR(" + std::to_string(choice.length) + ")" : choice.target);
      return choice;
    }
    std::string read = s.dates.NumbersNote();
    if (s.dates.zoned > 0)
      read += (read.empty() ? "" : "; ") + std::to_string(s.dates.zoned) + " times with a zone offset stored as UTC";
    if (!read.empty()) choice.note = label + " column: " + read;
    if (s.minYear < 1753) {
      choice.target = t == "DATE" && o.modern ? "DATE" : "DATETIME2";
      choice.keepsData = true;
      choice.note = label + " column holds dates before 1753, which DATETIME cannot: " + choice.target;
      return choice;
    }
    if (o.modern) {
      if (t == "DATE") choice.target = "DATE";
      else if (t == "TIME") choice.target = "TIME";
      else choice.target = "DATETIME2";
    }
    return choice;
  }
  if (IsBlobType(t)) {
    if (s.values > 0 && s.blobs == 0 && t.empty()) {
      choice.target = "NVARCHAR(MAX)";
      choice.keepsData = true;
      choice.note = "column without a declared type holds text or numbers, no bytes: NVARCHAR(MAX)";
      return choice;
    }
    if (o.modern) choice.target = "VARBINARY(MAX)";
    return choice;
  }
  if (IsLongTextType(c) && o.modern) choice.target = "NVARCHAR(MAX)";
  return choice;
}

}  // namespace krtool
