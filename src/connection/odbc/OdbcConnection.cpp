#include "connection/odbc/OdbcConnection.h"

#include <cstring>
#include <exception>
#include <optional>

#include "connection/odbc/OdbcConnectionString.h"
#include "frame/KRFormat.h"

namespace kr::odbc {

using namespace kr::ado;

namespace {

const char16_t kClosed[] = u"Operation is not allowed when the object is closed.";

// Wide texts longer than this, and narrow texts or bytes longer than twice
// it, go to the driver as long data in pieces.
constexpr size_t kWideLimit = 4000;
constexpr size_t kNarrowLimit = 8000;
// An even number of bytes, so a piece boundary never falls inside a UTF-16 unit: a full piece is
// 131072 units.
constexpr size_t kPieceBytes = 256 * 1024;

// These three tests cover the fixed, variable and long form of each family. Prepare uses them to
// choose the C type, the size limit and the long type that a big value is moved to.
bool IsBinarySql(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsWideSql(SQLSMALLINT t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
bool IsNarrowSql(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// Where a parameter goes: its SQL type, column size and decimal digits.
struct Target {
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

// One bound parameter; stays at its address until the statement has run.
struct Bound {
  // Tells which member below holds the value: i, d, ts, text or bytes. Prepare sets it and fills
  // that member; Bind and SendLongData read the member back by the same type.
  SQLSMALLINT ctype = SQL_C_WCHAR;
  Target target;
  // Length in bytes for text and bytes, SQL_NULL_DATA for NULL, and after Bind the at-execution
  // code for long values. It stays 0 for integers, doubles and timestamps, whose C types have a
  // fixed length. The driver reads it through a pointer when the statement runs.
  SQLLEN ind = 0;
  SQLBIGINT i = 0;
  SQLDOUBLE d = 0;
  SQL_TIMESTAMP_STRUCT ts = {};
  KRString text;
  std::vector<uint8_t> bytes;
  // Set by Prepare when the value is to be sent after execution starts. Bind then passes a token
  // instead of the data, and SendLongData delivers the content.
  bool atExec = false;
};

// Picks the SQL type from the value alone, for parameters whose declared type gives none. Size 0
// for text and bytes means that Prepare sizes them by their content.
Target TargetOfValue(const Variant& v) {
  switch (v.vt()) {
    case VT_BOOL: return {SQL_BIT, 1, 0};
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      return {SQL_BIGINT, 19, 0};
    case VT_R4: return {SQL_REAL, 7, 0};
    case VT_R8: return {SQL_DOUBLE, 15, 0};
    case VT_CY: return {SQL_DECIMAL, 19, 4};
    case VT_DATE: return {SQL_TYPE_TIMESTAMP, 23, 3};
    case VT_DECIMAL: {
      // The scale is the number of characters after the point: "12.345" has its point at index 2
      // and length 6, so the scale is 6 - 2 - 1 = 3. Text without a point gets scale 0, and 38 is
      // the upper bound.
      size_t point = v.Text().find(u'.');
      SQLSMALLINT scale = point == KRString::npos ? 0 : static_cast<SQLSMALLINT>(v.Text().size() - point - 1);
      return {SQL_DECIMAL, 38, std::min<SQLSMALLINT>(scale, 38)};
    }
    case VT_ARRAY | VT_UI1: return {SQL_VARBINARY, 0, 0};
    default: return {SQL_WVARCHAR, 0, 0};
  }
}

// The declared type wins over the type of the value, so the driver or server converts the value to
// what the command asks for. Only types not listed here fall back to TargetOfValue.
Target TargetOfParameter(const Parameter& p) {
  const SQLULEN size = p.GetSize() > 0 ? static_cast<SQLULEN>(p.GetSize()) : 0;
  // An unset precision becomes 38, and the scale is held to the precision because a decimal cannot
  // have more fraction digits than digits: precision 10 with scale 12 is sent as scale 10.
  const SQLULEN precision = p.GetPrecision() ? p.GetPrecision() : 38;
  const SQLSMALLINT scale = static_cast<SQLSMALLINT>(std::min<SQLULEN>(p.GetNumericScale(), precision));
  switch (p.GetType()) {
    case adBoolean: return {SQL_BIT, 1, 0};
    case adTinyInt: case adUnsignedTinyInt: return {SQL_TINYINT, 3, 0};
    case adSmallInt: case adUnsignedSmallInt: return {SQL_SMALLINT, 5, 0};
    case adInteger: case adUnsignedInt: return {SQL_INTEGER, 10, 0};
    case adBigInt: case adUnsignedBigInt: return {SQL_BIGINT, 19, 0};
    case adSingle: return {SQL_REAL, 7, 0};
    case adDouble: return {SQL_DOUBLE, 15, 0};
    case adCurrency: return {SQL_DECIMAL, 19, 4};
    case adNumeric: case adVarNumeric: return {SQL_NUMERIC, precision, scale};
    case adDecimal: return {SQL_DECIMAL, precision, scale};
    case adDate: case adDBTimeStamp: return {SQL_TYPE_TIMESTAMP, 23, 3};
    case adDBDate: return {SQL_TYPE_DATE, 10, 0};
    case adDBTime: return {SQL_TYPE_TIME, 8, 0};
    case adChar: return {SQL_CHAR, size, 0};
    case adVarChar: return {SQL_VARCHAR, size, 0};
    case adLongVarChar: return {SQL_LONGVARCHAR, 0, 0};
    case adWChar: return {SQL_WCHAR, size, 0};
    case adVarWChar: case adBSTR: return {SQL_WVARCHAR, size, 0};
    case adLongVarWChar: return {SQL_WLONGVARCHAR, 0, 0};
    case adBinary: return {SQL_BINARY, size, 0};
    case adVarBinary: return {SQL_VARBINARY, size, 0};
    case adLongVarBinary: return {SQL_LONGVARBINARY, 0, 0};
    case adGUID: return {SQL_GUID, 36, 0};
    default: return TargetOfValue(p.GetValue());
  }
}

// Reads words and numbers as a bit: "Yes" gives 1, "0.0" gives 0 and "2" gives 1. With nullopt the
// caller sends the text unchanged and leaves the conversion to the other side.
std::optional<int64_t> TextAsBit(const KRString& text) {
  KRString t = Trim(text);
  if (EqualsNoCase(t, u"true") || EqualsNoCase(t, u"yes")) return 1;
  if (EqualsNoCase(t, u"false") || EqualsNoCase(t, u"no")) return 0;
  if (auto d = ParseDouble(t)) return *d != 0 ? 1 : 0;
  return std::nullopt;
}

// Prepares b to carry v into target (the SQL side); the caller binds it.
void Prepare(const Variant& v, Target target, Bound& b) {
  b.target = target;
  const SQLSMALLINT t = target.sqlType;
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      // A NULL still needs a C type that fits the target, so binary targets get the binary one.
      // There is no content to take a size from, so an unsized target gets size 1.
      b.ctype = IsBinarySql(t) ? SQL_C_BINARY : SQL_C_WCHAR;
      b.ind = SQL_NULL_DATA;
      if (b.target.size == 0) b.target.size = 1;
      return;
    case VT_BOOL:
      b.ctype = SQL_C_SBIGINT;
      b.i = v.BoolValue() ? 1 : 0;
      return;
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_INT:
    case VT_UINT:
      b.ctype = SQL_C_SBIGINT;
      // For a bit target any nonzero number becomes 1, since a value such as 5 does not fit a bit.
      b.i = t == SQL_BIT ? (v.AsInt64() != 0) : v.AsInt64();
      return;
    case VT_UI8:
      // The signed 64-bit C type cannot hold values above INT64_MAX, so 9223372036854775808 and up
      // travel as decimal text. The break leads to the sizing block, which text needs.
      if (v.AsUInt64() > static_cast<uint64_t>(INT64_MAX)) {
        b.ctype = SQL_C_WCHAR;
        b.text = ToTextU(v.AsUInt64());
        break;
      }
      b.ctype = SQL_C_SBIGINT;
      b.i = v.AsInt64();
      return;
    case VT_R4:
    case VT_R8:
      b.ctype = SQL_C_DOUBLE;
      b.d = v.AsDouble();
      return;
    case VT_CY:
      // Sent as text made from the scaled integer, so the four decimals stay exact; a double could
      // round large amounts.
      b.ctype = SQL_C_WCHAR;
      b.text = CurrencyText(v.CyScaled());
      break;
    case VT_DATE: {
      DateParts p;
      if (!DateToParts(v.DateValue(), p)) throw ComError(DISP_E_TYPEMISMATCH, u"The date value is out of range.");
      b.ctype = SQL_C_TYPE_TIMESTAMP;
      b.ts.year = static_cast<SQLSMALLINT>(p.year);
      b.ts.month = static_cast<SQLUSMALLINT>(p.month);
      b.ts.day = static_cast<SQLUSMALLINT>(p.day);
      b.ts.hour = static_cast<SQLUSMALLINT>(p.hour);
      b.ts.minute = static_cast<SQLUSMALLINT>(p.minute);
      b.ts.second = static_cast<SQLUSMALLINT>(p.second);
      // ODBC counts the fraction in billionths of a second, so the nanoseconds go in unscaled.
      b.ts.fraction = static_cast<SQLUINTEGER>(p.nanosecond);
      // "yyyy-mm-dd hh:mm:ss.fff" has 23 characters. A timestamp target narrower than that, such
      // as a column without fraction digits, has no room for milliseconds and is widened; a wider
      // one keeps its own size and digits. Text targets get at least the same 23 characters.
      if (t == SQL_TYPE_TIMESTAMP && b.target.size < 23) b.target = {SQL_TYPE_TIMESTAMP, 23, 3};
      if (IsWideSql(t) || IsNarrowSql(t)) b.target.size = std::max<SQLULEN>(b.target.size, 23);
      return;
    }
    case VT_BSTR:
    case VT_DECIMAL:
      // Text for a bit is turned into 0 or 1 here when TextAsBit can read it. Other text falls
      // through to the text path below.
      if (t == SQL_BIT) {
        if (auto bit = TextAsBit(v.Text())) {
          b.ctype = SQL_C_SBIGINT;
          b.i = *bit;
          return;
        }
      }
      if (IsBinarySql(t)) {
        // Text for a binary parameter (XML goes this way): its UTF-8 bytes.
        std::string utf8 = ToUtf8(v.Text());
        b.ctype = SQL_C_BINARY;
        b.bytes.assign(utf8.begin(), utf8.end());
        break;
      }
      b.ctype = SQL_C_WCHAR;
      b.text = v.Text();
      // A GUID in braces has 38 characters, while the text form ODBC converts has 36, so the
      // braces come off. Text of any other shape is passed on unchanged.
      if (t == SQL_GUID && b.text.size() == 38 && b.text.front() == u'{' && b.text.back() == u'}')
        b.text = b.text.substr(1, 36);
      break;
    case VT_ARRAY | VT_UI1:
      b.ctype = SQL_C_BINARY;
      b.bytes = v.Bytes();
      break;
    default:
      throw ComError(DISP_E_TYPEMISMATCH, KRFormat(u"A parameter value of variant type %d cannot be sent.",
                                                   static_cast<int32_t>(v.vt())));
  }
  // Texts and bytes: sized by their content, long ones as data at execution.
  if (b.ctype == SQL_C_WCHAR) {
    const size_t n = b.text.size();
    // The indicator counts bytes while n counts UTF-16 units: a text of 10 units gets 20.
    b.ind = static_cast<SQLLEN>(n * sizeof(char16_t));
    const bool narrow = IsNarrowSql(t);
    if (IsWideSql(t) || narrow) {
      // The limit depends on the target: 5000 units go as long data to a wide type but stay
      // ordinary for a narrow one. Targets that are declared long go in pieces whatever their
      // length.
      if (t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || n > (narrow ? kNarrowLimit : kWideLimit)) {
        b.target = {narrow ? SQLSMALLINT(SQL_LONGVARCHAR) : SQLSMALLINT(SQL_WLONGVARCHAR), 0, 0};
        b.atExec = true;
      } else {
        // The size grows to the content, so a declared size of 10 with a text of 25 units is bound
        // as 25 and the text is not cut. The 1 keeps an empty text from being bound with size 0.
        b.target.size = std::max<SQLULEN>({b.target.size, n, 1});
      }
    } else if (b.target.size == 0) {
      // Text bound for a number, date or GUID keeps the column size of that type. The text's
      // length is used only when the target has no size.
      b.target.size = std::max<SQLULEN>(n, 1);
    }
  } else {
    const size_t n = b.bytes.size();
    b.ind = static_cast<SQLLEN>(n);
    // Bytes meant for a type that is not binary are sent as long binary too, since no size of such
    // a type describes them.
    if (t == SQL_LONGVARBINARY || n > kNarrowLimit || !IsBinarySql(t)) {
      b.target = {SQL_LONGVARBINARY, 0, 0};
      b.atExec = true;
    } else {
      b.target.size = std::max<SQLULEN>({b.target.size, n, 1});
    }
  }
}

// Where the driver reads b from, and the length to bind; arms the length of a
// value sent at execution.
struct BindArgs {
  SQLPOINTER data = nullptr;
  SQLLEN length = 0;
};
BindArgs Arm(Bound& b) {
  BindArgs a;
  switch (b.ctype) {
    case SQL_C_SBIGINT: a = {&b.i, sizeof b.i}; break;
    case SQL_C_DOUBLE: a = {&b.d, sizeof b.d}; break;
    case SQL_C_TYPE_TIMESTAMP: a = {&b.ts, sizeof b.ts}; break;
    case SQL_C_WCHAR: a = {b.text.data(), static_cast<SQLLEN>(b.text.size() * sizeof(char16_t))}; break;
    default: a = {b.bytes.data(), static_cast<SQLLEN>(b.bytes.size())}; break;
  }
  // An empty byte array has no storage; a null data pointer would make the
  // driver send NULL instead of the empty value.
  if (!a.data) a.data = &b.i;
  if (b.atExec && b.ind != SQL_NULL_DATA) {
    // The token the driver hands back from SQLParamData: the Bound itself.
    a.data = &b;
    b.ind = SQL_LEN_DATA_AT_EXEC(b.ind);
  }
  return a;
}

void BindArmed(SQLHSTMT stmt, SQLUSMALLINT index, Bound& b, const BindArgs& a) {
  SQLRETURN rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, b.ctype, b.target.sqlType, b.target.size,
                                  b.target.digits, a.data, a.length, &b.ind);
  // The context is only formatted when it is needed.
  if (!Succeeded(rc) && rc != SQL_NO_DATA && rc != SQL_NEED_DATA)
    Check(rc, SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND,
          KRFormat(u"Binding parameter %d", static_cast<int32_t>(index)));
}

void Bind(SQLHSTMT stmt, SQLUSMALLINT index, Bound& b) { BindArmed(stmt, index, b, Arm(b)); }

// Feeds long parameters in pieces; returns the statement's final result.
SQLRETURN SendLongData(SQLHSTMT stmt, SQLRETURN rc) {
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = Check(SQLParamData(stmt, &token), SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND);
    if (rc != SQL_NEED_DATA) break;
    Bound& b = *static_cast<Bound*>(token);
    const uint8_t* p = b.ctype == SQL_C_WCHAR ? reinterpret_cast<const uint8_t*>(b.text.data()) : b.bytes.data();
    const size_t total = b.ctype == SQL_C_WCHAR ? b.text.size() * sizeof(char16_t) : b.bytes.size();
    // An empty vector may have no buffer at all; drivers refuse a null
    // pointer even for no bytes (HY009).
    static const uint8_t kNoBytes = 0;
    if (p == nullptr) p = &kNoBytes;
    size_t sent = 0;
    do {
      size_t n = std::min(kPieceBytes, total - sent);
      Check(SQLPutData(stmt, const_cast<uint8_t*>(p + sent), static_cast<SQLLEN>(n)), SQL_HANDLE_STMT, stmt,
            DB_E_ERRORSINCOMMAND, u"SQLPutData");
      sent += n;
    } while (sent < total);
  }
  return rc;
}

// Only the first keyword counts, after leading blanks and without regard to case. A string that
// starts with "Server=" is therefore read by ParseServerTarget, even if a driver is named later in
// it.
bool IsOdbcConnectionString(const KRString& text) {
  KRString t = ToLower(TrimLeft(text));
  return StartsWith(t, u"driver=") || StartsWith(t, u"dsn=") || StartsWith(t, u"filedsn=");
}

// Steps through the results that are left, so that an error in a later statement of the batch
// reaches Check instead of going unnoticed. The loop has an upper bound in case a driver never
// reports the end.
void Drain(SQLHSTMT stmt) {
  for (int i = 0; i < 100000; ++i) {
    SQLRETURN rc = Check(SQLMoreResults(stmt), SQL_HANDLE_STMT, stmt, DB_E_ERRORSINCOMMAND, u"SQLMoreResults");
    if (rc == SQL_NO_DATA) return;
  }
}

// col counts from 1 as ODBC does, while ColumnReader counts from 0. NULL comes back as an empty
// text, so callers cannot tell the two apart.
KRString ReadTextColumn(SQLHSTMT stmt, SQLUSMALLINT col) {
  ColumnPlan plan;
  plan.fetch = FetchKind::WideText;
  Cell cell;
  ColumnReader(stmt).Read(plan, static_cast<SQLUSMALLINT>(col - 1), cell);
  return cell.null ? KRString() : cell.s;
}

StmtHandle NewStatementOn(const std::shared_ptr<Session>& session, int timeout) {
  if (!session || !session->dbc.connected()) throw ComError(adErrObjectClosed, kClosed);
  // Must come before the new statement is used: a driver may allow just one active statement for
  // each connection, and a recordset that is still streaming would occupy it.
  session->ReleaseActiveStream();
  StmtHandle stmt(session->dbc.get());
  // With 0 the attribute is left alone, and the ODBC default is to wait without limit.
  if (timeout > 0)
    Check(SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0),
          SQL_HANDLE_STMT, stmt.get(), E_FAIL, u"Setting the command time-out");
  return stmt;
}

// Whether a batch begins by changing the database.
bool StartsUse(const KRString& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (text.size() < i + 4) return false;
  return (text[i] | 0x20) == u'u' && (text[i + 1] | 0x20) == u's' && (text[i + 2] | 0x20) == u'e' &&
         (IsSpace(text[i + 3]) || text[i + 3] == u'[' || text[i + 3] == u'"');
}

// The column's name on the server: the base column when the driver tells it.
const KRString& ServerColumn(const ColumnPlan& plan) {
  return plan.baseColumn.empty() ? plan.info.name : plan.baseColumn;
}

// What one parameter of a kept statement is bound as.
struct Binding {
  SQLSMALLINT ctype = 0;
  Target target;
  bool atExec = false;
  BindArgs args;
  SQLLEN ind = 0;
};

// A prepared command kept on its link: the handle, prepared once, and the
// parameters bound to buffers that stay at their addresses, so running the
// same text again only copies the new values in.
struct KeptStatement {
  explicit KeptStatement(StmtHandle handle) : stmt(std::move(handle)) {}
  KRString text;
  int timeout = 0;
  StmtHandle stmt;
  std::unique_ptr<Bound[]> bound;
  std::vector<Binding> bindings;  // ctype 0: not bound yet
  std::vector<BindArgs> args;     // this run's
  std::vector<char> stale;        // this run's: to bind again
  size_t count = 0;
};

// Whether a parameter bound as was is still declared right for b: same C and
// SQL types and a declared size that holds the value without changing it
// (only variable-length types may be declared longer than their value:
// fixed ones would be padded).
bool SameDeclaration(const Binding& was, const Bound& b) {
  if (was.ctype != b.ctype || was.target.sqlType != b.target.sqlType || was.target.digits != b.target.digits ||
      was.atExec != b.atExec)
    return false;
  const SQLSMALLINT t = b.target.sqlType;
  if (t == SQL_VARCHAR || t == SQL_WVARCHAR || t == SQL_VARBINARY) return b.target.size <= was.target.size;
  return b.target.size == was.target.size;
}

}  // namespace

// The prepared commands of one link, most recently used first.
struct PreparedStatements {
  static constexpr size_t kMax = 8;
  std::vector<std::unique_ptr<KeptStatement>> kept;
};

// ---------------------------------------------------------------- table names

KRString TableName::Quoted() const {
  KRStringList q;
  // Each part is quoted by itself, so a dot inside a name does not turn into a separator.
  for (const auto& p : parts) q.push_back(QuoteIdentifier(p));
  return Join(q, u".");
}

// Splits a name of one to four parts, bare, in brackets or in double quotes, with blanks allowed
// around the dots: dbo.[Order]]s] gives "dbo" and "Order]s". Text that does not fit is not refused
// but returned whole as a single part with wellFormed false.
TableName ParseTableName(KRStringView text) {
  TableName out;
  const KRString whole = Trim(text);
  size_t p = 0, n = whole.size();
  // Lets a bare name with a blank work as a table: for Order Details the scan stops at the D, p is
  // not at the end, and the whole text becomes one part that Quoted treats as one identifier.
  auto fallback = [&]() {
    TableName t;
    t.parts = {whole};
    t.wellFormed = false;
    return t;
  };
  while (true) {
    while (p < n && IsSpace(whole[p])) ++p;
    KRString part;
    if (p < n && (whole[p] == u'[' || whole[p] == u'"')) {
      const char16_t close = whole[p] == u'[' ? u']' : u'"';
      ++p;
      bool closed = false;
      while (p < n) {
        // A doubled closing character stands for one such character in the name; a single one ends
        // the part.
        if (whole[p] == close) {
          if (p + 1 < n && whole[p + 1] == close) {
            part.push_back(close);
            p += 2;
            continue;
          }
          ++p;
          closed = true;
          break;
        }
        part.push_back(whole[p++]);
      }
      if (!closed) return fallback();
    } else {
      // Every character above 0x7F counts as part of a bare name, so names with letters outside
      // ASCII need no brackets.
      while (p < n && (whole[p] == u'_' || whole[p] == u'@' || whole[p] == u'#' || whole[p] == u'$' ||
                       (whole[p] >= u'0' && whole[p] <= u'9') || (whole[p] >= u'a' && whole[p] <= u'z') ||
                       (whole[p] >= u'A' && whole[p] <= u'Z') || whole[p] > 0x7F))
        part.push_back(whole[p++]);
    }
    // Catches an empty pair of brackets, a dot at the end and two dots in a row, so "db..orders"
    // does not count as well formed.
    if (part.empty()) return fallback();
    out.parts.push_back(std::move(part));
    while (p < n && IsSpace(whole[p])) ++p;
    if (p < n && whole[p] == u'.') {
      ++p;
      continue;
    }
    break;
  }
  if (p != n || out.parts.size() > 4) return fallback();
  return out;
}

// A procedure name (bare, bracketed or qualified) is bracketed and called
// with one marker per parameter; any other text ("EXEC ...", "{call ...}",
// a name with arguments) is a statement of its own and is sent as written.
KRString ProcedureCall(const KRString& text, size_t parameters) {
  // The name dbo.Load with two parameters becomes EXEC, the quoted name and " ?, ?". A text like
  // "Load 1, 2" fails the name parser at the 1 and is returned as written.
  KRString t = Trim(text);
  KRString lower = ToLower(t);
  for (const char16_t* kw : {u"exec ", u"execute ", u"exec\t", u"execute\t"})
    if (StartsWith(lower, kw)) return t;
  if (StartsWith(t, u"{")) return t;
  TableName name = ParseTableName(t);
  if (!name.wellFormed) return t;
  KRString call = u"EXEC " + name.Quoted();
  for (size_t i = 0; i < parameters; ++i) call += i ? u", ?" : u" ?";
  return call;
}

// ---------------------------------------------------------------- connection

OdbcConnection::OdbcConnection() = default;
OdbcConnection::~OdbcConnection() {
  // Rows handed out may still hold the session; the link itself ends here.
  if (!session_ || !session_->dbc.connected()) return;
  session_->CancelActiveStream();
  session_->prepared.reset();
  try {
    session_->dbc.Disconnect();
  } catch (...) {
  }
}

// Throws instead of returning an empty handle, so callers can use the result at once. The handle
// still belongs to the session and must not be kept beyond it.
SQLHDBC OdbcConnection::dbc() const {
  if (!session_ || !session_->dbc.connected()) throw ComError(adErrObjectClosed, kClosed);
  return session_->dbc.get();
}

// Everything is set up in a local Session that becomes session_ only after the link stands. A
// failed attempt therefore leaves this object closed.
void OdbcConnection::Open(const KRString& connectionString, const KRString& user, const KRString& password, int) {
  if (GetState() == adStateOpen) throw ComError(adErrObjectOpen, u"Operation is not allowed when the object is open.");
  KRString odbc, where, secret = password;
  if (IsOdbcConnectionString(connectionString)) {
    odbc = connectionString;
    if (!user.empty()) odbc += u";UID=" + QuoteOdbcValue(user);
    if (!password.empty()) odbc += u";PWD=" + QuoteOdbcValue(password);
    where = u"the ODBC data source";
  } else {
    ServerTarget target = ParseServerTarget(connectionString);
    // User and password given as arguments replace those from the connection string.
    if (!user.empty()) target.user = user;
    if (!password.empty()) target.password = password;
    // Taken after the replacement, so the password that is really used is the one masked in the
    // error text below, even when it came from the connection string.
    secret = target.password;
    DriverChoice driver = CurrentDriver();
    odbc = BuildOdbcConnectionString(target, driver);
    where = KRFormat(u"SQL Server %s through the ODBC driver \"%s\"", target.Describe(), driver.name);
  }

  auto session = std::make_shared<Session>(EnvHandle::Shared());
  SQLHDBC h = session->dbc.get();
  // The login time-out has effect only if it is set before the connect call.
  if (GetConnectionTimeout() > 0)
    Check(SQLSetConnectAttrW(h, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(GetConnectionTimeout())), 0),
          SQL_HANDLE_DBC, h, E_FAIL, u"Setting the connection time-out");
  // The length counts characters, not bytes. With SQL_DRIVER_NOPROMPT the driver shows no dialog
  // and fails when something it needs is absent.
  SQLRETURN rc = SQLDriverConnectW(h, nullptr, SqlW(odbc.c_str()), static_cast<SQLSMALLINT>(odbc.size()), nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc)) {
    // Read before any other call on this handle, because the next ODBC call on it discards the
    // records.
    const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, h);
    KRString diag = DescribeDiagnostics(records);
    if (diag.empty()) diag = u"the driver gave no reason.";
    KRString text = KRFormat(u"Cannot connect to %s: %s", where, diag);
    // A driver that echoes the login must not show the password.
    if (secret.size() >= 3) ReplaceAll(text, secret, u"********");
    // The server's numbers tell a missing database (4060) from a refused login.
    throw ComError(E_FAIL, std::move(text), NativeErrors(records));
  }
  // Must be set before ExecuteRows runs below, since NewStatementOn refuses a session that is not
  // connected. session_ has to be in place by then for the same reason.
  session->dbc.set_connected(true);

  SQLWCHAR dbms[256] = {};
  SQLSMALLINT len = 0;
  // The buffer size is passed in bytes, as SQLGetInfoW expects. The answer decides whether SET
  // TEXTSIZE is sent here and whether SetDefaultDatabase uses a USE statement.
  if (Succeeded(Check(SQLGetInfoW(h, SQL_DBMS_NAME, dbms, sizeof dbms, &len), SQL_HANDLE_DBC, h, E_FAIL,
                     u"SQLGetInfo")))
    session->sqlServer = Contains(KRString(FromSqlW(dbms)), u"SQL Server");
  session_ = std::move(session);
  if (session_->sqlServer) {
    try {
      // Without it the session cuts long text and image values at 4 KB.
      ExecuteRows(u"SET TEXTSIZE 2147483647", adExecuteNoRecords);
    } catch (...) {
      // Not half open: the link goes again.
      session_.reset();
      throw;
    }
  }
}

void OdbcConnection::Close() {
  if (GetState() != adStateOpen) throw ComError(adErrObjectClosed, kClosed);
  auto session = std::move(session_);
  // A recordset still streaming closes with the connection: cancelled, not
  // read to its end first.
  session->CancelActiveStream();
  session->prepared.reset();
  session->dbc.Disconnect();
}

int OdbcConnection::GetState() { return session_ && session_->dbc.connected() ? adStateOpen : adStateClosed; }

StmtHandle OdbcConnection::NewStatement() { return NewStatementOn(session_, GetCommandTimeout()); }

KRString OdbcConnection::GetDefaultDatabase() {
  SQLHDBC h = dbc();
  std::vector<SQLWCHAR> buf(520);
  SQLINTEGER len = 0;
  Check(SQLGetConnectAttrW(h, SQL_ATTR_CURRENT_CATALOG, buf.data(), static_cast<SQLINTEGER>(buf.size() * 2), &len),
        SQL_HANDLE_DBC, h, E_FAIL, u"Reading the current database");
  // The driver reports bytes, so a length of 12 is a name of 6 units. It can also report more than
  // the buffer holds, and the bound of 519 then keeps the read inside the buffer.
  size_t n = std::min<size_t>(len > 0 ? static_cast<size_t>(len) / 2 : 0, buf.size() - 1);
  return KRString(FromSqlW(buf.data()), n);
}

void OdbcConnection::SetDefaultDatabase(const KRString& nameIn) {
  SQLHDBC h = dbc();
  KRString name = Trim(nameIn);
  // The library hands the name in brackets; ADO takes either form.
  TableName parsed = ParseTableName(name);
  if (parsed.parts.size() == 1 && StartsWith(name, u"[")) name = parsed.parts[0];
  if (name.empty()) throw ComError(E_INVALIDARG, u"No database name was given.");
  // Kept statements were prepared against the database they named.
  session_->prepared.reset();
  if (session_->sqlServer) {
    ExecuteRows(KRFormat(u"USE %s", QuoteIdentifier(name)), adExecuteNoRecords);
    return;
  }
  session_->ReleaseActiveStream();
  Check(SQLSetConnectAttrW(h, SQL_ATTR_CURRENT_CATALOG, SqlW(name.c_str()),
                           static_cast<SQLINTEGER>(name.size() * sizeof(char16_t))),
        SQL_HANDLE_DBC, h, DB_E_ERRORSINCOMMAND, KRFormat(u"Changing the database to %s", name));
}

// Takes over an executed statement and returns the rows of its first result that has columns,
// skipping plain row counts such as those of an INSERT before a SELECT. It returns null when there
// is no such result. With adExecuteNoRecords it passes over every result to the end, which also
// brings up errors of later statements.
std::unique_ptr<Rows> OdbcConnection::Results(StmtHandle stmt, SQLRETURN, int options, int cursorLocation,
                                              std::vector<ColumnPlan>* plansOut) {
  const bool noRecords = (options & adExecuteNoRecords) != 0;
  SQLHSTMT h = stmt.get();
  for (int guard = 0; guard < 100000; ++guard) {
    SQLSMALLINT cols = 0;
    Check(SQLNumResultCols(h, &cols), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLNumResultCols");
    if (cols > 0 && !noRecords) {
      auto plans = DescribeColumns(h);
      // Copied before the plans are moved into the streaming rows.
      if (plansOut) *plansOut = plans;
      // The streaming rows now own the statement and with it the parameters it keeps. Later
      // results are not drained here, because that would discard the rows not yet read.
      if (cursorLocation == adUseServer) return std::make_unique<StreamRows>(session_, std::move(stmt), std::move(plans));
      auto rows = FetchAll(h, plans);
      // Runs after the fetch, since moving to the next result drops the unread rows of this one.
      // If a later statement failed, the error is thrown and the rows are not returned.
      Drain(h);
      return rows;
    }
    SQLRETURN rc = Check(SQLMoreResults(h), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLMoreResults");
    if (rc == SQL_NO_DATA) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<Rows> OdbcConnection::ExecuteRows(const KRString& text, int options) {
  // Another database: the kept statements named objects of the one before.
  if (session_ && session_->prepared && StartsUse(text)) session_->prepared.reset();
  StmtHandle stmt = NewStatement();
  SQLRETURN rc = Check(SQLExecDirectW(stmt.get(), SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())),
                       SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND);
  return Results(std::move(stmt), rc, options, GetCursorLocation());
}

int64_t OdbcConnection::ExecuteCounted(const KRString& text) {
  StmtHandle stmt = NewStatement();
  SQLRETURN rc = Check(SQLExecDirectW(stmt.get(), SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())),
                       SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND);
  // A searched UPDATE or DELETE that touches no row answers SQL_NO_DATA.
  // Statements of a trigger that do not set NOCOUNT report counts of their
  // own, and they come before the statement's: the last count is its own.
  SQLHSTMT h = stmt.get();
  SQLLEN affected = 0;
  if (rc != SQL_NO_DATA) Check(SQLRowCount(h, &affected), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLRowCount");
  for (int guard = 0; guard < 100000; ++guard) {
    if (Check(SQLMoreResults(h), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLMoreResults") == SQL_NO_DATA) break;
    SQLLEN more = -1;
    Check(SQLRowCount(h, &more), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLRowCount");
    if (more >= 0) affected = more;
  }
  return affected < 0 ? -1 : static_cast<int64_t>(affected);
}

// Returns positions in plans that together identify a row: the primary key in its own order or,
// failing that, the columns that are not long. With requireBase a column counts only if the driver
// named its base column. The list can be empty, and DeleteRow then refuses to delete.
std::vector<size_t> OdbcConnection::KeyColumns(const std::shared_ptr<Session>& session, int timeout,
                                               const TableName& table, const std::vector<ColumnPlan>& plans,
                                               bool requireBase) {
  std::vector<size_t> keys;
  try {
    StmtHandle stmt = NewStatementOn(session, timeout);
    ++session->primaryKeyLookups;
    const auto& parts = table.parts;
    const size_t n = parts.size();
    // The parts are taken from the right: for db, dbo and T the table is T, the schema dbo and the
    // catalog db. Absent parts are passed as null, and the first of four parts is not used.
    const KRString* tableName = &parts[n - 1];
    const KRString* schema = n >= 2 ? &parts[n - 2] : nullptr;
    const KRString* catalog = n >= 3 ? &parts[n - 3] : nullptr;
    auto arg = [](const KRString* s) { return s ? SqlW(s->c_str()) : nullptr; };
    auto len = [](const KRString* s) { return s ? static_cast<SQLSMALLINT>(s->size()) : SQLSMALLINT(0); };
    // A driver without the catalog call falls back to the comparable columns below.
    SQLRETURN rc = Check(SQLPrimaryKeysW(stmt.get(), arg(catalog), len(catalog), arg(schema), len(schema),
                                         arg(tableName), len(tableName)),
                         SQL_HANDLE_STMT, stmt.get(), E_FAIL, u"SQLPrimaryKeys");
    if (Succeeded(rc)) {
      std::vector<std::pair<int64_t, KRString>> found;
      while (Succeeded(Check(SQLFetch(stmt.get()), SQL_HANDLE_STMT, stmt.get(), E_FAIL, u"SQLFetch"))) {
        // In the result of SQLPrimaryKeys column 4 is the column name and column 5 its position in
        // the key. They are read in ascending order, as SQLGetData requires of drivers without
        // extra support.
        KRString column = ReadTextColumn(stmt.get(), 4);
        SQLBIGINT seq = 0;
        SQLLEN ind = 0;
        Check(SQLGetData(stmt.get(), 5, SQL_C_SBIGINT, &seq, sizeof seq, &ind), SQL_HANDLE_STMT, stmt.get(), E_FAIL,
              u"SQLGetData");
        found.emplace_back(seq, column);
      }
      // Pairs compare by their first member, so the columns end up in key order.
      std::sort(found.begin(), found.end());
      for (const auto& [seq, column] : found) {
        size_t i = 0;
        while (i < plans.size() && !(EqualsNoCase(ServerColumn(plans[i]), column) &&
                                     (!requireBase || !plans[i].baseColumn.empty())))
          ++i;
        if (i == plans.size()) {
          // A key that is only partly in the result is dropped whole. With key (OrderId, Line) and
          // only OrderId selected, several rows could share the value.
          keys.clear();
          break;
        }
        keys.push_back(i);
      }
    }
  } catch (const ComError&) {
    // A failed lookup is not an error for the caller; it leads to the fallback below.
    keys.clear();
  }
  if (!keys.empty()) return keys;
  // No usable key: every column that compares by value identifies the row.
  for (size_t i = 0; i < plans.size(); ++i)
    if (!plans[i].isLong && (!requireBase || !plans[i].baseColumn.empty())) keys.push_back(i);
  return keys;
}

// Deletes the row only when its key values match exactly one row of the table, and otherwise
// throws with nothing deleted. keys holds positions valid for both plans and row, so the two must
// describe the same columns.
void OdbcConnection::DeleteRow(const std::shared_ptr<Session>& session, int timeout, const TableName& table,
                               const std::vector<ColumnPlan>& plans, const std::vector<size_t>& keys,
                               const BufferedRows::Row& row) {
  if (!session || !session->dbc.connected()) throw ComError(adErrObjectClosed, kClosed);
  const KRString quoted = table.Quoted();
  if (keys.empty())
    throw ComError(E_FAIL, KRFormat(u"The row of %s cannot be identified: the table has no column that compares "
                                    u"by value. Nothing was deleted.",
                                    quoted));
  KRStringList conditions;
  // The columns that got a marker, in the order of the markers; run binds its values by this list.
  std::vector<size_t> bound;
  for (size_t k : keys) {
    KRString column = QuoteIdentifier(ServerColumn(plans[k]));
    // In SQL a comparison with NULL by "=" is never true, so such a column needs IS NULL and takes
    // no parameter.
    if (row[k].IsNull() || row[k].IsEmpty()) {
      conditions.push_back(column + u" IS NULL");
    } else {
      conditions.push_back(column + u" = ?");
      bound.push_back(k);
    }
  }
  const KRString where = Join(conditions, u" AND ");
  // copies is the number of times the condition text occurs in sql. The DELETE holds it twice, so
  // two bound columns give four parameters: both values for the first condition, then both again
  // for the second.
  auto run = [&](const KRString& sql, size_t copies) {
    StmtHandle stmt = NewStatementOn(session, timeout);
    SQLUSMALLINT index = 0;
    for (size_t c = 0; c < copies; ++c)
      for (size_t k : bound) {
        auto b = std::make_shared<Bound>();
        // The value is bound with the type of its column rather than that of the variant, so the
        // comparison uses the column's size and digits.
        Prepare(row[k], {plans[k].sqlType, plans[k].columnSize, plans[k].decimalDigits}, *b);
        Bind(stmt.get(), ++index, *b);
        // SQLRowCount and SQLFetch come after this lambda returns.
        stmt.Keep(b);
      }
    SQLRETURN rc = Check(SQLExecDirectW(stmt.get(), SqlW(sql.c_str()), static_cast<SQLINTEGER>(sql.size())),
                         SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND);
    rc = SendLongData(stmt.get(), rc);
    return stmt;
  };
  // The count in the same statement makes sure at most one row goes.
  StmtHandle del = run(KRFormat(u"DELETE FROM %s WHERE %s AND (SELECT COUNT(*) FROM %s WHERE %s) = 1", quoted, where,
                                quoted, where),
                       2);
  SQLLEN affected = 0;
  Check(SQLRowCount(del.get(), &affected), SQL_HANDLE_STMT, del.get(), DB_E_ERRORSINCOMMAND, u"SQLRowCount");
  del.reset();
  // Any other count means the inner SELECT COUNT did not give 1 or the row was gone, and the code
  // below only finds out which error to report.
  if (affected == 1) return;
  // One copy of the condition, so the values are bound once. It runs as a statement of its own
  // after the DELETE, and its count serves only the error message.
  StmtHandle count = run(KRFormat(u"SELECT COUNT(*) FROM %s WHERE %s", quoted, where), 1);
  SQLBIGINT matches = 0;
  SQLLEN ind = 0;
  if (Succeeded(Check(SQLFetch(count.get()), SQL_HANDLE_STMT, count.get(), DB_E_ERRORSINCOMMAND, u"SQLFetch")))
    Check(SQLGetData(count.get(), 1, SQL_C_SBIGINT, &matches, sizeof matches, &ind), SQL_HANDLE_STMT, count.get(),
          DB_E_ERRORSINCOMMAND, u"SQLGetData");
  if (matches == 0)
    throw ComError(E_FAIL, KRFormat(u"The row to delete was not found in %s (it was changed or deleted by another "
                                    u"user). Nothing was deleted.",
                                    quoted));
  throw ComError(E_FAIL, KRFormat(u"The row to delete matches %d rows of %s, so it cannot be told apart. Nothing was "
                                  u"deleted.",
                                  static_cast<int64_t>(matches), quoted));
}

// A table name becomes SELECT * and its rows get a deleter for that table. A procedure name is
// turned into a call without parameters, and any other source is sent as it stands.
std::unique_ptr<Rows> OdbcConnection::OpenRows(const KRString& source, int, int, int options, int cursorLocation) {
  const int kind = options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdUnknown);
  if (kind == adCmdTable) {
    TableName table = ParseTableName(source);
    StmtHandle stmt = NewStatement();
    KRString sql = KRFormat(u"SELECT * FROM %s", table.Quoted());
    Check(SQLExecDirectW(stmt.get(), SqlW(sql.c_str()), static_cast<SQLINTEGER>(sql.size())), SQL_HANDLE_STMT,
          stmt.get(), DB_E_ERRORSINCOMMAND);
    auto plans = DescribeColumns(stmt.get());
    if (cursorLocation == adUseServer)
      return std::make_unique<StreamRows>(session_, std::move(stmt), std::move(plans));
    auto rows = FetchAll(stmt.get(), plans);
    Drain(stmt.get());
    stmt.reset();
    // requireBase is false because SELECT * on a named table returns the table's own column names,
    // which serve even if the driver reports no base columns.
    SetDeleter(*rows, table, plans, false);
    return rows;
  }
  KRString text = kind == adCmdStoredProc ? ProcedureCall(source, 0) : source;
  StmtHandle stmt = NewStatement();
  SQLRETURN rc = Check(SQLExecDirectW(stmt.get(), SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())),
                       SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND);
  std::vector<ColumnPlan> plans;
  // The no-records flag is cleared, since opening a recordset is meant to return rows.
  auto rows = Results(std::move(stmt), rc, options & ~adExecuteNoRecords, cursorLocation, &plans);
  // The cast gives null for streaming rows and for a missing result, so only buffered rows get a
  // deleter.
  if (auto* buffered = dynamic_cast<CompactRows*>(rows.get())) {
    // Rows of one base table (as the driver reports them) can be deleted
    // like those of a table opened by name.
    KRString baseTable;
    // The first column with a base table is the reference for the others. Columns without one,
    // such as expressions, are passed over, while a join with columns from two tables clears
    // single and gets no deleter.
    const ColumnPlan* from = nullptr;
    bool single = true;
    for (const auto& p : plans) {
      if (p.baseTable.empty()) continue;
      if (!from) from = &p;
      else single = single && EqualsNoCase(p.baseTable, from->baseTable) && EqualsNoCase(p.schema, from->schema) &&
                    EqualsNoCase(p.catalog, from->catalog);
    }
    if (from && single) {
      TableName table;
      for (const KRString* part : {&from->catalog, &from->schema, &from->baseTable})
        if (!part->empty()) table.parts.push_back(*part);
      // A catalog directly followed by a table would be read as schema and table: Sales and Orders
      // would mean table Orders in schema Sales. Without a schema the table name is therefore used
      // alone.
      if (!from->catalog.empty() && from->schema.empty()) table.parts = {from->baseTable};
      // With requireBase true, columns the driver cannot trace to the table stay out of the
      // condition, where their names would mean nothing to the server.
      SetDeleter(*buffered, table, plans, true);
    }
  }
  return rows;
}

void OdbcConnection::SetDeleter(CompactRows& rows, const TableName& table, const std::vector<ColumnPlan>& plans,
                                bool requireBase) {
  // The rows may outlive this object: they keep the session, not the connection.
  std::shared_ptr<Session> session = session_;
  // Fixed at the moment the rows are opened; a later change of the connection's time-out does not
  // reach them.
  const int timeout = GetCommandTimeout();
  // Empty until the first delete, so results that are only read cost no key lookup. The lambda
  // cannot change its own captures, and copies of it share this one answer through the pointer.
  auto keys = std::make_shared<std::optional<std::vector<size_t>>>();
  rows.SetDeleter([session, timeout, table, plans, requireBase, keys](const BufferedRows::Row& row) {
    // The connection may have been closed since the rows were fetched, and KeyColumns would hide
    // that by catching the error.
    if (!session || !session->dbc.connected()) throw ComError(adErrObjectClosed, kClosed);
    if (!*keys) *keys = KeyColumns(session, timeout, table, plans, requireBase);
    DeleteRow(session, timeout, table, plans, **keys, row);
  });
}

std::unique_ptr<Rows> OdbcConnection::ExecuteCommand(const Command& command, int options) {
  const auto& parameters = command.Parameters();
  KRString text = command.GetCommandText();
  if (command.GetCommandType() == adCmdStoredProc) text = ProcedureCall(text, parameters.size());
  else if (command.GetCommandType() == adCmdTable) text = KRFormat(u"SELECT * FROM %s", ParseTableName(text).Quoted());
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i]->GetDirection() != adParamInput)
      throw ComError(adErrFeatureNotAvailable, KRFormat(u"Parameter %d: only input parameters are supported.",
                                                        static_cast<int32_t>(i + 1)));
  // A prepared command without rows stays prepared for its next run.
  if (command.GetPrepared() && (options & adExecuteNoRecords) != 0) {
    RunKept(text, parameters);
    return nullptr;
  }
  StmtHandle stmt = NewStatement();
  SQLUSMALLINT index = 0;
  for (const auto& p : parameters) {
    auto b = std::make_shared<Bound>();
    Prepare(p->GetValue(), TargetOfParameter(*p), *b);
    Bind(stmt.get(), ++index, *b);
    // Server-side rows keep the statement after this call returns.
    stmt.Keep(b);
  }
  SQLRETURN rc;
  if (command.GetPrepared()) {
    Check(SQLPrepareW(stmt.get(), SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT,
          stmt.get(), DB_E_ERRORSINCOMMAND);
    rc = Check(SQLExecute(stmt.get()), SQL_HANDLE_STMT, stmt.get(), DB_E_ERRORSINCOMMAND);
  } else {
    rc = Check(SQLExecDirectW(stmt.get(), SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT,
               stmt.get(), DB_E_ERRORSINCOMMAND);
  }
  rc = SendLongData(stmt.get(), rc);
  auto rows = Results(std::move(stmt), rc, options, GetCursorLocation());
  return rows;
}

void OdbcConnection::RunKept(const KRString& text, const std::vector<ParameterPtr>& parameters) {
  if (!session_ || !session_->dbc.connected()) throw ComError(adErrObjectClosed, kClosed);
  session_->ReleaseActiveStream();
  if (!session_->prepared) session_->prepared = std::make_shared<PreparedStatements>();
  auto& kept = session_->prepared->kept;
  const size_t n = parameters.size();
  const int timeout = GetCommandTimeout();
  // Out of the list while it runs: one that fails is freed, never kept half bound.
  std::unique_ptr<KeptStatement> entry;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i]->count == n && kept[i]->timeout == timeout && kept[i]->text == text) {
      entry = std::move(kept[i]);
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  bool prepare = false;
  if (!entry) {
    entry = std::make_unique<KeptStatement>(NewStatement());
    entry->text = text;
    entry->timeout = timeout;
    entry->count = n;
    entry->bound = std::make_unique<Bound[]>(n);
    entry->bindings.resize(n);
    entry->args.resize(n);
    entry->stale.resize(n);
    prepare = true;
  }
  SQLHSTMT h = entry->stmt.get();
  bool redeclared = false;
  for (size_t i = 0; i < n; ++i) {
    Bound& b = entry->bound[i];
    const Binding& was = entry->bindings[i];
    b.atExec = false;
    b.ind = 0;
    Prepare(parameters[i]->GetValue(), TargetOfParameter(*parameters[i]), b);
    const bool same = was.ctype != 0 && SameDeclaration(was, b);
    // A variable-length parameter keeps the longest size it was declared
    // with, so values of changing length do not prepare it again and again.
    if (same || (was.ctype == b.ctype && was.target.sqlType == b.target.sqlType &&
                 (b.target.sqlType == SQL_VARCHAR || b.target.sqlType == SQL_WVARCHAR ||
                  b.target.sqlType == SQL_VARBINARY)))
      b.target.size = std::max(b.target.size, was.target.size);
    entry->args[i] = Arm(b);
    // Some drivers take a length (or NULL) as it was when bound, not when the
    // statement runs: a value of another length is bound again.
    entry->stale[i] = !same || was.args.data != entry->args[i].data || was.args.length != entry->args[i].length ||
                      was.ind != b.ind;
    redeclared = redeclared || (!same && was.ctype != 0);
  }
  auto bind = [&](size_t i) {
    Bound& b = entry->bound[i];
    BindArmed(h, static_cast<SQLUSMALLINT>(i + 1), b, entry->args[i]);
    entry->bindings[i] = {b.ctype, b.target, b.atExec, entry->args[i], b.ind};
  };
  if (prepare || redeclared) {
    // Another declaration of a parameter: bound and prepared anew, as a
    // driver may fix the declarations when it prepares.
    if (!prepare)
      Check(SQLFreeStmt(h, SQL_RESET_PARAMS), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLFreeStmt");
    for (size_t i = 0; i < n; ++i) bind(i);
    Check(SQLPrepareW(h, SqlW(text.c_str()), static_cast<SQLINTEGER>(text.size())), SQL_HANDLE_STMT, h,
          DB_E_ERRORSINCOMMAND);
    ++session_->statementsPrepared;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (entry->stale[i]) bind(i);
  }
  SQLRETURN rc = Check(SQLExecute(h), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND);
  rc = SendLongData(h, rc);
  // Later results carry the errors of later statements of the batch.
  for (int guard = 0; guard < 100000; ++guard)
    if (Check(SQLMoreResults(h), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLMoreResults") == SQL_NO_DATA) break;
  Check(SQLFreeStmt(h, SQL_CLOSE), SQL_HANDLE_STMT, h, DB_E_ERRORSINCOMMAND, u"SQLFreeStmt");
  kept.insert(kept.begin(), std::move(entry));
  if (kept.size() > PreparedStatements::kMax) kept.pop_back();
}

}  // namespace kr::odbc
