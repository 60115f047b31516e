// Against a live SQL Server, when one is configured:
//   KRMSSQL_TEST_SERVER=host[,port] KRMSSQL_TEST_USER=... KRMSSQL_TEST_PASSWORD=...
//   (KRMSSQL_TEST_TRUST=1 encrypts and trusts the server's certificate;
//   KRMSSQL_ODBC_DRIVER picks the driver), or KRMSSQL_TEST_DSN=<ODBC string>.

#include <gtest/gtest.h>

#include <cstdlib>

#include "OdbcTestSupport.h"
#include "frame/KRFormat.h"

namespace {

using namespace kr::ado;

// A variable that is unset and one set to nothing both give an empty string, so callers test with
// empty() alone.
KRString Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? kr::FromUtf8(v) : KRString();
}

// A value as the settings write it into an OLE DB string.
KRString OleDbValue(const KRString& v) {
  // Quotes are needed when the value holds a separator or a quote, or has a blank at either end
  // that could be taken for padding. The empty() test must come first, since front() and back()
  // need a character.
  bool quote = v.find_first_of(u";'\"") != KRString::npos || (!v.empty() && (v.front() == u' ' || v.back() == u' '));
  if (!quote) return v;
  // Double quotes by default, single ones if the value holds a double quote; the chosen quote is
  // doubled inside. So a;b becomes "a;b", a"b becomes 'a"b', and a"b'c becomes 'a"b''c'.
  char16_t q = v.find(u'"') != KRString::npos ? u'\'' : u'"';
  return q + kr::Replaced(v, KRString(1, q), KRString(2, q)) + q;
}

// Opens a new connection for each test. Without a configured server SetUp skips, and the test body
// then doesn't run, so tests may rely on conn_ and ref_ being open.
class LiveServer : public ::testing::Test {
 protected:
  void SetUp() override {
    KRString dsn = Env("KRMSSQL_TEST_DSN"), server = Env("KRMSSQL_TEST_SERVER");
    if (dsn.empty() && server.empty())
      GTEST_SKIP() << "no SQL Server configured: set KRMSSQL_TEST_SERVER, KRMSSQL_TEST_USER and "
                      "KRMSSQL_TEST_PASSWORD (or KRMSSQL_TEST_DSN) to run the live-server tests";
    // A configured DSN string wins over the server settings and is passed on as it stands, without
    // the additions made below.
    KRString cs = dsn;
    if (cs.empty()) {
      // Only the exact value 1 turns this on; "yes" or "true" leaves it off.
      const bool trust = Env("KRMSSQL_TEST_TRUST") == u"1";
      cs = trust ? KRFormat(u"Provider=SQL Server Native Client 11.0; Data Source= %s; User ID= %s; Password= %s ; "
                            u"Encrypt=yes; TrustServerCertificate=Yes",
                            OleDbValue(server), OleDbValue(Env("KRMSSQL_TEST_USER")),
                            OleDbValue(Env("KRMSSQL_TEST_PASSWORD")))
                 : KRFormat(u"Provider=sqloledb; Data Source= %s; User ID= %s; Password= %s ;Trusted_Connection=No",
                            OleDbValue(server), OleDbValue(Env("KRMSSQL_TEST_USER")),
                            OleDbValue(Env("KRMSSQL_TEST_PASSWORD")));
      // The leading semicolon closes the last pair of either string above.
      cs += u";Network Library=dbmssocn;";
    }
    conn_ = std::make_shared<kr::odbc::OdbcConnection>();
    conn_->SetCursorLocation(adUseClient);
    // In ADO a timeout of 0 means no limit, so the tests with values of many megabytes aren't cut
    // off on a slow server.
    conn_->SetCommandTimeout(0);
    conn_->Open(cs, u"", u"", 0);
    // Both pointers share one connection object: recordsets and commands take ref_, while conn_
    // gives the tests the calls of the ODBC class. It must be set before the Query below, which
    // opens on ref_.
    ref_ = ConnectionPtr(conn_);
    // The local T-SQL engine the live tests also run on differs from SQL
    // Server in a few documented places; only those steps skip there.
    babelfish_ = Query(u"SELECT CASE WHEN @@VERSION LIKE N'Babelfish%' THEN 1 ELSE 0 END")->GetValue(0).AsInt64() == 1;
  }
  // An SQL error leaves as a ComError from Open. The recordset starts on its first row, so callers
  // with a one-row result read values without moving.
  RecordsetPtr Query(const KRString& sql) {
    auto rs = RecordsetPtr(std::make_shared<Recordset>());
    rs->SetCursorLocation(adUseClient);
    rs->Open(sql, ref_, adOpenStatic, adLockOptimistic, adCmdText);
    return rs;
  }
  std::shared_ptr<kr::odbc::OdbcConnection> conn_;
  ConnectionPtr ref_;
  // Tests read this after the checks that hold on both servers, then skip the rest, so a skipped
  // test has still compared something.
  bool babelfish_ = false;
};

// The date and datetime2 columns, the uniqueidentifier and the xml are expected as text, whereas
// the older datetime arrives as a real date.
TEST_F(LiveServer, ServerTypesBecomeTheProvidersVariants) {
  auto rs = Query(
      u"SELECT CAST(200 AS tinyint), CAST(-3 AS smallint), 7, CAST(1099511627776 AS bigint), CAST(1 AS bit), "
      u"CAST(1.5 AS real), CAST(2.5 AS float), CAST(12.345 AS decimal(10,3)), CAST(-12.3456 AS money), "
      u"CAST(1.5 AS smallmoney), CAST('2024-01-02 03:04:05.123' AS datetime), "
      u"CAST('2024-01-02 03:04:05.1234567' AS datetime2), CAST('2024-01-02' AS date), N'\u00e9\u0416', 'abc', "
      u"CAST(0x0102 AS varbinary(10)), CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier), "
      u"CAST(N'<a/>' AS xml), NULL");
  const VARTYPE expected[] = {VT_UI1, VT_I2, VT_I4, VT_I8, VT_BOOL, VT_R4, VT_R8, VT_DECIMAL, VT_CY, VT_CY,
                              VT_DATE, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_ARRAY | VT_UI1, VT_BSTR, VT_BSTR,
                              VT_NULL};
  // The 19 is the length of both the select list and expected; a column added to one needs the
  // other and this bound changed too.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(rs->GetValue(i).vt(), expected[i]) << "column " << i;
  EXPECT_EQ(rs->GetValue(7).Text(), u"12.345");
  // A currency value is an integer in ten-thousandths: -12.3456 is held as -123456.
  EXPECT_EQ(rs->GetValue(8).CyScaled(), -123456);
  EXPECT_EQ(rs->GetValue(13).Text(), u"\u00e9\u0416");
  // The braces come from the conversion; the literal in the query has none.
  EXPECT_EQ(rs->GetValue(16).Text(), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  if (babelfish_) {
    // With six digits kept, .1234567 is rounded to .123457, and the seventh place reads as 0.
    EXPECT_EQ(rs->GetValue(11).Text(), u"2024-01-02 03:04:05.1234570");
    GTEST_SKIP() << "Babelfish keeps six fraction digits of DATETIME2: the seventh was not compared";
  }
  EXPECT_EQ(rs->GetValue(11).Text(), u"2024-01-02 03:04:05.1234567");
}

// Year 1 has to come back as 0001, padded to four digits, and the fraction has as many digits as
// the declared scale: none for datetime2(0), and .000 for datetimeoffset(3) even though it is
// zero.
TEST_F(LiveServer, NewerDateTypesKeepAFourDigitYearAndTheirScale) {
  auto rs = Query(u"SELECT CAST('0001-01-01' AS date), CAST('0001-01-01 00:00:00.123456' AS datetime2(6)), "
                  u"CAST('2024-01-02 03:04:05' AS datetime2(0))");
  EXPECT_EQ(rs->GetValue(0).Text(), u"0001-01-01");
  EXPECT_EQ(rs->GetValue(1).Text(), u"0001-01-01 00:00:00.123456");
  EXPECT_EQ(rs->GetValue(2).Text(), u"2024-01-02 03:04:05");
  if (babelfish_)
    GTEST_SKIP() << "Babelfish keeps six fraction digits of DATETIME2 and refuses a DATETIMEOFFSET in year 1 "
                    "(\"data out of range\"): those values were not compared";
  rs = Query(u"SELECT CAST('0001-01-01 00:00:00.1234567' AS datetime2(7)), "
             u"CAST('0001-01-01 00:00:00 +02:00' AS datetimeoffset(3))");
  EXPECT_EQ(rs->GetValue(0).Text(), u"0001-01-01 00:00:00.1234567");
  EXPECT_EQ(rs->GetValue(1).Text(), u"0001-01-01 00:00:00.000 +02:00");
}

// The name goes in with brackets and is reported without them. A refused switch must leave the
// earlier database in force, which is why master is selected first and checked again at the end.
TEST_F(LiveServer, DefaultDatabaseSwitchesAndRefusesAMissingOne) {
  conn_->SetDefaultDatabase(u"[master]");
  EXPECT_EQ(conn_->GetDefaultDatabase(), u"master");
  EXPECT_THROW(conn_->SetDefaultDatabase(u"[no database of this name 7f3a]"), ComError);
  EXPECT_EQ(conn_->GetDefaultDatabase(), u"master");
}

TEST_F(LiveServer, LongValuesAreNeverCut) {
  // The inner casts to max types matter: REPLICATE cuts its result at 8000 bytes for other types,
  // and the lengths below would then fail on the server's side.
  auto rs = Query(u"SELECT REPLICATE(CAST(N'x' AS nvarchar(max)), 10485760), "
                  u"CAST(REPLICATE(CAST('y' AS varchar(max)), 70000) AS text)");
  EXPECT_EQ(rs->GetValue(0).Text().size(), 10485760u);
  EXPECT_EQ(rs->GetValue(1).Text().size(), 70000u);
}

// The first SELECT succeeds and has a row, so the error surfaces only if the later results of the
// batch are read as well. 8134 is SQL Server's number for a division by zero.
TEST_F(LiveServer, ErrorsOfLaterStatementsInABatchAreNotLost) {
  try {
    Query(u"SELECT 1; SELECT 1/0");
    // Reached only when nothing was thrown; without it a swallowed error would let the test pass.
    ADD_FAILURE() << "the division by zero went unnoticed";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), DB_E_ERRORSINCOMMAND);
    EXPECT_NE(kr::ToUtf8(e.Description()).find("8134"), std::string::npos) << kr::ToUtf8(e.Description());
  }
}

TEST_F(LiveServer, LongParametersGoInPieces) {
  Command cmd;
  cmd.SetActiveConnection(ref_);
  cmd.SetCommandText(u"SELECT DATALENGTH(?), DATALENGTH(?)");
  auto text = ParameterPtr(std::make_shared<Parameter>());
  text->SetType(adLongVarWChar);
  // DATALENGTH counts bytes, so these 5,000,000 characters at two bytes each must be reported as
  // 10,000,000.
  text->SetValue(Variant::Bstr(KRString(5000000, u'z')));
  auto bytes = ParameterPtr(std::make_shared<Parameter>());
  bytes->SetType(adLongVarBinary);
  bytes->SetValue(Variant::Bytes(std::vector<uint8_t>(9000000, 7)));
  // Parameters fill the question marks in the order they are appended: the text is column 0, the
  // bytes column 1.
  cmd.AppendParameter(text);
  cmd.AppendParameter(bytes);
  auto rs = cmd.Execute(0);
  EXPECT_EQ(rs->GetValue(1).AsInt64(), 9000000);
  if (babelfish_) {
    EXPECT_EQ(rs->GetValue(0).AsInt64(), 5000000);
    GTEST_SKIP() << "Babelfish counts the DATALENGTH of an N'' text in UTF-8 bytes: the two bytes a character "
                    "were not compared";
  }
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 10000000);
}

}  // namespace

// A prepared insert run again and again keeps its statement: each run still
// sends its own values, through texts that grow and shrink, NULLs and numbers.
TEST_F(LiveServer, RepeatedPreparedInsertsSendTheirOwnValues) {
  // A # table belongs to the session that created it, so the inserts and the final query must use
  // this same connection. It goes away with the session and needs no cleanup.
  conn_->ExecuteRows(u"CREATE TABLE #kept (id int, s nvarchar(100), v varchar(50), b varbinary(20), r float)",
                     adExecuteNoRecords);
  Command cmd;
  cmd.SetActiveConnection(ref_);
  cmd.SetPrepared(true);
  cmd.SetCommandText(u"INSERT INTO #kept (id, s, v, b, r) VALUES (?, ?, ?, ?, ?)");
  for (auto type : {adInteger, adVarWChar, adVarChar, adVarBinary, adDouble}) {
    auto p = ParameterPtr(std::make_shared<Parameter>());
    p->SetType(type);
    cmd.AppendParameter(p);
  }
  struct Run {
    int id;
    const char16_t* s;  // nullptr: NULL
    const char16_t* v;
    // Has no NULL of its own: the run without s sends NULL here too, so its empty list is never
    // sent as a value.
    std::vector<uint8_t> b;
    double r;
  };
  // The text s goes from 2 characters to 28, to 1, to NULL and back to 2, so a length or NULL mark
  // kept from the previous run would show in the next row.
  const std::vector<Run> runs = {{1, u"ab", u"x", {1}, 0.5},
                                 {2, u"a longer text than the first", u"longer", {1, 2, 3, 4}, 1.5},
                                 {3, u"c", u"y", {9}, -2},
                                 {4, nullptr, nullptr, {}, 0},
                                 {5, u"\u0436\u00e9", u"back", {5, 5}, 1e9}};
  for (const Run& run : runs) {
    cmd.Parameters()[0]->SetValue(Variant::I4(run.id));
    cmd.Parameters()[1]->SetValue(run.s ? Variant::Bstr(run.s) : Variant::Null());
    cmd.Parameters()[2]->SetValue(run.v ? Variant::Bstr(run.v) : Variant::Null());
    cmd.Parameters()[3]->SetValue(run.s ? Variant::Bytes(run.b) : Variant::Null());
    cmd.Parameters()[4]->SetValue(Variant::R8(run.r));
    cmd.Execute(adExecuteNoRecords);
  }
  auto rs = Query(u"SELECT id, s, v, b, r FROM #kept ORDER BY id");
  // ASSERT rather than EXPECT: with too few rows the loop below would read past the last one.
  ASSERT_EQ(rs->GetRecordCount(), static_cast<int64_t>(runs.size()));
  for (const Run& run : runs) {
    SCOPED_TRACE(run.id);
    EXPECT_EQ(rs->GetValue(0).AsInt64(), run.id);
    EXPECT_EQ(rs->GetValue(1).IsNull(), run.s == nullptr);
    EXPECT_EQ(rs->GetValue(2).IsNull(), run.v == nullptr);
    EXPECT_EQ(rs->GetValue(3).IsNull(), run.s == nullptr);
    // In these runs s and v are NULL together, so testing s also guards the use of v.
    if (run.s) {
      EXPECT_EQ(rs->GetValue(1).Text(), run.s);
      EXPECT_EQ(rs->GetValue(2).Text(), run.v);
      EXPECT_EQ(rs->GetValue(3).Bytes(), run.b);
    }
    EXPECT_EQ(rs->GetValue(4).AsDouble(), run.r);
    rs->MoveNext();
  }
}

namespace {

// Inherits the connection and the skip, and gives the stored procedure tests a suite name of their
// own to filter by.
class LiveServerProcedures : public LiveServer {};

TEST_F(LiveServerProcedures, StoredProcedureCallsReturnTheirRows) {
  // With adCmdStoredProc the text may be a bare name or already begin with exec; both forms have
  // to reach the procedure.
  for (const char16_t* call : {u"exec sp_databases", u"sp_databases"}) {
    auto rs = RecordsetPtr(std::make_shared<Recordset>());
    rs->SetCursorLocation(adUseClient);
    rs->Open(call, ref_, adOpenStatic, adLockOptimistic, adCmdStoredProc);
    // How many databases are listed depends on the server, so one row is enough.
    EXPECT_GT(rs->GetRecordCount(), 0) << kr::ToUtf8(call);
  }
}

}  // namespace
