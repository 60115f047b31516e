#include "ColumnDefaults.h"

#include <cctype>
#include <map>
#include <string>


namespace krtool {

namespace {

// An SQLite default is a literal, the current time, or an expression of
// SQLite's own that SQL Server cannot evaluate.
struct SourceDefault {
  enum Kind { None, Literal, Now, Expression } kind = None;
  std::string text;  // the default without its outer parentheses
  int nowForm = 0;   // for Now: 0 date and time, 1 date, 2 time
  bool local = false;  // 'localtime': SQLite's current time is otherwise UTC
};

void Trim(std::string& x) {
  while (!x.empty() && std::isspace(static_cast<unsigned char>(x.back()))) x.pop_back();
  size_t b = 0;
  while (b < x.size() && std::isspace(static_cast<unsigned char>(x[b]))) ++b;
  x.erase(0, b);
}

// The text without the outer parentheses that enclose all of it, trimmed.
std::string WithoutOuterParentheses(std::string t) {
  Trim(t);
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    int depth = 0;
    bool inQuote = false, whole = true;
    for (size_t i = 0; i < t.size(); ++i) {
      const char ch = t[i];
      if (ch == '\'') inQuote = !inQuote;
      if (inQuote) continue;
      if (ch == '(') ++depth;
      if (ch == ')' && --depth == 0 && i + 1 < t.size()) whole = false;
    }
    if (!whole) break;
    t = t.substr(1, t.size() - 2);
    Trim(t);
  }
  return t;
}

// One quoted text, its quotes doubled inside.
bool IsQuotedText(const std::string& t) {
  if (t.size() < 2 || t.front() != '\'' || t.back() != '\'') return false;
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] == '\'') {
      if (t[i + 1] == '\'' && i + 2 < t.size()) ++i;
      else return false;
    }
  return true;
}

// A number: digits with an optional sign, point and exponent.
bool IsNumber(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t e = 0;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j, ++e;
    if (e > 0) i = j;
  }
  return digits > 0 && i == t.size();
}

SourceDefault ReadDefault(const SourceColumn& c) {
  SourceDefault d;
  if (!c.hasDefault) return d;
  const std::string t = WithoutOuterParentheses(c.defaultValue);
  d.text = t;
  const std::string u = Upper(t);
  if (u.empty() || u == "NULL") return d;
  if (IsQuotedText(t) || IsNumber(t)) {
    d.kind = SourceDefault::Literal;
    return d;
  }
  std::string squeezed;
  for (char ch : u)
    if (!std::isspace(static_cast<unsigned char>(ch))) squeezed += ch;
  static const std::map<std::string, int> now = {
      {"CURRENT_TIMESTAMP", 0}, {"DATETIME('NOW')", 0}, {"DATETIME('NOW','LOCALTIME')", 0},
      {"CURRENT_DATE", 1},      {"DATE('NOW')", 1},     {"DATE('NOW','LOCALTIME')", 1},
      {"CURRENT_TIME", 2},      {"TIME('NOW')", 2},     {"TIME('NOW','LOCALTIME')", 2}};
  auto it = now.find(squeezed);
  if (it != now.end()) {
    d.kind = SourceDefault::Now;
    d.nowForm = it->second;
    d.local = squeezed.find("LOCALTIME") != std::string::npos;
    return d;
  }
  d.kind = SourceDefault::Expression;
  return d;
}

// The server's current time for a date or time column: SQLite's is UTC
// unless the default asks for 'localtime'. DATETIME and SMALLDATETIME take
// the functions every generation has.
KRString NowDefault(const SourceDefault& d, const std::string& type) {
  const std::string t = Upper(type);
  const bool old = t == "DATETIME" || t == "SMALLDATETIME";
  const KRString now = old ? (d.local ? u"getdate()" : u"getutcdate()") : (d.local ? u"SYSDATETIME()" : u"SYSUTCDATETIME()");
  // The day alone (or the time alone), as SQLite's CURRENT_DATE gives it; the
  // server widens it to the column's type.
  const int form = t == "DATE" ? 1 : t == "TIME" ? 2 : d.nowForm;
  if (form == 0) return u"(" + now + u")";
  // Midnight of the day in a form every generation takes.
  if (old && form == 1) return u"(DATEADD(day,DATEDIFF(day,0," + now + u"),0))";
  if (old) return u"(CONVERT(datetime,CONVERT(varchar(8)," + now + u",108)))";
  return u"(CAST(" + now + (form == 1 ? u" AS date))" : u" AS time))");
}

bool HasNoDefault(CKRFieldInfo* f) {
  CKRVariant* d = f->GetDefault();
  return d == nullptr || d->IsNull();
}

}  // namespace

// Gives the column its default once its SQL Server type is known: a literal
// as it stands, the current time as the server's own, anything else (or a
// text longer than the column) not at all, with a warning: a default that
// is no longer what SQLite would give would be stored in every new row.
void PlanDefault(const SourceColumn& c, CKRFieldInfo* target, TablePlan& plan, const std::string& label) {
  const SourceDefault d = ReadDefault(c);
  if (d.kind == SourceDefault::None) return;
  const DataTypes kind = target->GetDataType();
  auto drop = [&](const std::string& why) {
    target->SetDefault(KRString(u"NULL"), KRString());
    plan.warnings.push_back(label + ": the default " + d.text + " is not copied: " + why);
  };
  switch (d.kind) {
    case SourceDefault::Literal: {
      if (d.text.front() == '\'' && kind == DT_STRING) {
        KRString value = W(d.text.substr(1, d.text.size() - 2));
        size_t doubled = 0;
        for (size_t i = 0; i + 1 < value.size(); ++i)
          if (value[i] == u'\'' && value[i + 1] == u'\'') ++doubled, ++i;
        const int32_t length = target->GetSQLLength();
        if (length > 0 && value.size() - doubled > static_cast<size_t>(length)) {
          drop("it is longer than the column's " + std::to_string(length) + " characters");
          return;
        }
      }
      target->SetDefault(W(d.text), KRString());
      if (HasNoDefault(target))
        plan.warnings.push_back(label + ": the default " + d.text + " is not copied: it is no value of the column's type");
      return;
    }
    case SourceDefault::Now:
      if (kind == DT_DATETIME) {
        target->SetDefault(NowDefault(d, U8(target->GetSQLType())), KRString());
      } else if (kind == DT_STRING) {
        // The text SQLite's own functions give: yyyy-mm-dd hh:mi:ss.
        const KRString now = d.local ? u"getdate()" : u"getutcdate()";
        static const char16_t* forms[] = {u"NVARCHAR(19)", u"NVARCHAR(10)", u"NVARCHAR(8)"};
        static const char16_t* styles[] = {u"120", u"23", u"108"};
        target->SetDefault(u"(CONVERT(" + KRString(forms[d.nowForm]) + u"," + now + u"," + styles[d.nowForm] + u"))",
                           KRString());
      } else {
        drop("the current time is no value for a " + U8(target->GetSQLType()) + " column");
        return;
      }
      if (HasNoDefault(target)) drop("SQL Server takes no current time for this column");
      return;
    default:
      drop("SQL Server cannot evaluate SQLite's expressions; the column has no default");
      return;
  }
}

}  // namespace krtool
