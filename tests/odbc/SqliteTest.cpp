/*
 * Exercises the ADO-style recordsets, commands and parameters against a real SQLite database, from
 * cursor moves and filters to type mapping, large values, deletes and closed connections. Tests
 * create their tables with Exec, write through Run when values must be bound, and read back
 * through Query. Query buffers rows on the client unless a test asks for adUseServer, and several
 * tests depend on that difference. Failures are expected as ComError, mostly with a specific code.
 */
#include <gtest/gtest.h>

#include "OdbcTestSupport.h"

namespace {

using namespace kr::ado;

class Sqlite : public krtest::SqliteFixture {
 protected:
  // Type and size are set before the value, and a size of 0 is passed when the test names none.
  ParameterPtr Param(int32_t type, Variant value, int32_t size = 0) {
    auto p = ParameterPtr(std::make_shared<Parameter>());
    p->SetType(type);
    p->SetSize(size);
    p->SetValue(std::move(value));
    return p;
  }
  RecordsetPtr Run(const KRString& text, std::vector<ParameterPtr> params, int options = 0) {
    Command cmd;
    cmd.SetActiveConnection(ref_);
    cmd.SetCommandText(text);
    for (auto& p : params) cmd.AppendParameter(p);
    return cmd.Execute(options);
  }
  void People() {
    Exec(u"CREATE TABLE people (id integer PRIMARY KEY, name varchar(20), kind varchar(5))");
    Exec(u"INSERT INTO people VALUES (1, 'ann', 'x'), (2, 'bob', 'y'), (3, 'cyd', 'x')");
  }
  // The argument is pasted in after FROM, so a caller may add a condition, as in "people WHERE
  // name = 'bob'".
  int64_t Count(const KRString& table) {
    auto rs = Query(u"SELECT COUNT(*) FROM " + table);
    return rs->GetValue(0).AsInt64();
  }
};

TEST_F(Sqlite, ClientRowsCountMoveAndFindFieldsByName) {
  People();
  auto rs = Query(u"SELECT id, name FROM people ORDER BY id");
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_FALSE(rs->IsBOF());
  EXPECT_EQ(rs->GetValue(u"NAME").Text(), u"ann");
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 3);
  // The third row is the last, so this move lands on EOF, and only a further one throws.
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_THROW(rs->MoveNext(), ComError);
  // Stepping back from EOF returns to row 3, and Move(-1) then reaches row 2.
  rs->MovePrevious();
  rs->Move(-1);
  EXPECT_EQ(rs->GetValue(u"Id").AsInt64(), 2);
  rs->MoveFirst();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 1);
  try {
    rs->GetValue(u"missing");
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrItemNotFound);
  }
}

TEST_F(Sqlite, StatementsWithoutRowsGiveAClosedRecordset) {
  People();
  // No row has id 99, yet the recordset is closed because an UPDATE has no result columns. The
  // SELECT below also finds nothing but stays open, at BOF and EOF at once.
  auto rs = conn_->Execute(u"UPDATE people SET kind = 'z' WHERE id = 99", 0);
  EXPECT_EQ(rs->GetState(), adStateClosed);
  auto empty = Query(u"SELECT * FROM people WHERE id = 99");
  EXPECT_EQ(empty->GetState(), adStateOpen);
  EXPECT_EQ(empty->GetRecordCount(), 0);
  EXPECT_TRUE(empty->IsBOF());
  EXPECT_TRUE(empty->IsEOF());
}

TEST_F(Sqlite, FiltersWithColumnEqualsValueJoinedByAnd) {
  People();
  auto rs = Query(u"SELECT * FROM people ORDER BY id");
  // 'ann' is also of kind 'x', so one row is left only if both conditions are applied.
  rs->SetFilter(u"kind = 'x' AND name = 'cyd'");
  ASSERT_EQ(rs->GetRecordCount(), 1);
  EXPECT_EQ(rs->GetValue(u"id").AsInt64(), 3);
  rs->SetFilter(u"");
  EXPECT_EQ(rs->GetRecordCount(), 3);
}

// One column type to try: its declaration, the SQL literal to store, and the variant type and
// value expected back. A literal of "?" means the expected value is bound as a parameter instead.
struct Kind {
  const char16_t* decl;
  const char16_t* literal;
  VARTYPE vt;
  Variant expected;
};

TEST_F(Sqlite, ValuesGetTheVariantTypeOfTheirColumn) {
  DateParts when;
  when.year = 2024, when.month = 2, when.day = 29, when.hour = 13, when.minute = 14, when.second = 15;
  when.nanosecond = 123000000;
  const Kind kinds[] = {
      {u"tinyint", u"200", VT_UI1, Variant::UI1(200)},
      {u"smallint", u"-300", VT_I2, Variant::I2(-300)},
      {u"int", u"-70000", VT_I4, Variant::I4(-70000)},
      {u"bigint", u"1099511627776", VT_I8, Variant::I8(1099511627776LL)},
      {u"bit", u"1", VT_BOOL, Variant::Bool(true)},
      {u"float", u"2.5", VT_R8, Variant::R8(2.5)},
      {u"datetime", u"'2024-02-29 13:14:15.123'", VT_DATE, Variant::Date(DateFromParts(when))},
      {u"datetime2", u"'2024-02-29 13:14:15.1234567'", VT_BSTR, Variant::Bstr(u"2024-02-29 13:14:15.1234567")},
      {u"date", u"'2024-02-29'", VT_BSTR, Variant::Bstr(u"2024-02-29")},
      {u"varchar(10)", u"'abc'", VT_BSTR, Variant::Bstr(u"abc")},
      // The driver manager narrows statement text for this driver, so the
      // non-ASCII text comes in through a parameter (see below).
      {u"nvarchar(10)", u"?", VT_BSTR, Variant::Bstr(u"\u00e9\u20ac\U0001F600")},
      {u"text", u"''", VT_BSTR, Variant::Bstr(u"")},
      {u"blob", u"x'00FF10'", VT_ARRAY | VT_UI1, Variant::Bytes({0x00, 0xFF, 0x10})},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(kr::ToUtf8(k.decl));
    Exec(u"DROP TABLE IF EXISTS v");
    // Column b has the same declared type but holds NULL, which must read as VT_NULL whatever the
    // type.
    Exec(u"CREATE TABLE v (a " + KRString(k.decl) + u", b " + k.decl + u")");
    Run(u"INSERT INTO v VALUES (" + KRString(k.literal) + u", NULL)",
        KRStringView(k.literal) == u"?" ? std::vector<ParameterPtr>{Param(adVarWChar, k.expected)}
                                        : std::vector<ParameterPtr>{},
        adExecuteNoRecords);
    auto rs = Query(u"SELECT a, b FROM v");
    Variant a = rs->GetValue(0);
    EXPECT_EQ(a.vt(), k.vt);
    // Dates are doubles counted in days, so 1e-8 is a little under a millisecond: rounding passes,
    // but losing the .123 seconds would not.
    if (k.vt == VT_DATE) EXPECT_NEAR(a.DateValue(), k.expected.DateValue(), 1e-8);
    else EXPECT_EQ(a, k.expected);
    EXPECT_EQ(rs->GetValue(1).vt(), VT_NULL);
  }
}

TEST_F(Sqlite, LengthsAroundBufferEdgesRoundTripWhole) {
  Exec(u"CREATE TABLE l (n integer, t text, b blob)");
  // The lengths sit on and next to likely buffer sizes, where a lost terminator or an off-by-one
  // in joining pieces would show.
  const size_t lengths[] = {0, 1, 255, 256, 2047, 2048, 2049, 4000, 4001, 4096, 8000, 8001, 65536};
  for (size_t n : lengths) {
    KRString text;
    // Every seventh character, from index 3 on, is not ASCII, so counts of characters and of UTF-8
    // bytes differ.
    for (size_t i = 0; i < n; ++i) text.push_back(i % 7 == 3 ? u'\u00e9' : static_cast<char16_t>(u'a' + i % 26));
    std::vector<uint8_t> bytes(n);
    // The pattern reaches a zero byte at index 231 (231 * 31 + 7 = 7168 = 28 * 256), so longer
    // values also catch code that stops at a zero.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    Run(u"INSERT INTO l VALUES (?, ?, ?)",
        {Param(adInteger, Variant::I4(static_cast<int32_t>(n))), Param(adVarWChar, Variant::Bstr(text)),
         Param(adVarBinary, Variant::Bytes(bytes))},
        adExecuteNoRecords);
    auto rs = Query(u"SELECT t, b FROM l WHERE n = " + kr::ToText(static_cast<int64_t>(n)));
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetValue(0).Text(), text) << n;
    EXPECT_EQ(rs->GetValue(1).Bytes(), bytes) << n;
  }
}

TEST_F(Sqlite, TenMegabyteTextAndBinaryRoundTrip) {
  Exec(u"CREATE TABLE big (t text, b blob)");
  KRString text(10 * 1024 * 1024, u'x');
  for (size_t i = 0; i < text.size(); i += 997) text[i] = u'\u0416';
  text.back() = u'!';
  std::vector<uint8_t> bytes(10 * 1024 * 1024);
  // Mixing in the higher bits makes neighbouring 256-byte blocks differ: byte 0 is 0 but byte 256
  // is 1. A repeated or swapped block is therefore noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
  Run(u"INSERT INTO big VALUES (?, ?)",
      {Param(adLongVarWChar, Variant::Bstr(text)), Param(adLongVarBinary, Variant::Bytes(bytes))}, adExecuteNoRecords);
  auto rs = Query(u"SELECT t, b FROM big");
  Variant t = rs->GetValue(0), b = rs->GetValue(1);
  EXPECT_EQ(t.Text().size(), text.size());
  // EXPECT_TRUE on the comparison keeps a failure from printing both 10 MB values, as EXPECT_EQ
  // would.
  EXPECT_TRUE(t.Text() == text);
  EXPECT_EQ(b.Bytes().size(), bytes.size());
  EXPECT_TRUE(b.Bytes() == bytes);
}

TEST_F(Sqlite, ParametersOfTheWriteSideTypesAndNulls) {
  Exec(u"CREATE TABLE p (i int, g bigint, d float, s varchar(20), w nvarchar(20), x blob, f bit, n numeric, "
       u"t datetime, z varchar(10))");
  DateParts when;
  when.year = 2023, when.month = 12, when.day = 31, when.hour = 23, when.minute = 59, when.second = 58;
  // The parameter type need not match the variant: 42 and 12.5 go in as text under adInteger and
  // adNumeric and are read back as numbers.
  Run(u"INSERT INTO p VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Param(adInteger, Variant::Bstr(u"42")), Param(adBigInt, Variant::I8(-9000000000LL)),
       Param(adDouble, Variant::R8(0.1)), Param(adVarChar, Variant::Bstr(u"it's")),
       Param(adVarWChar, Variant::Bstr(u"\u0436\u00e9")), Param(adVarBinary, Variant::Bytes({1, 2, 3})),
       Param(adBoolean, Variant::Bool(true)), Param(adNumeric, Variant::Bstr(u"12.5")),
       Param(adDate, Variant::Date(DateFromParts(when))), Param(adVarChar, Variant::Null())},
      adExecuteNoRecords);
  auto rs = Query(u"SELECT * FROM p");
  EXPECT_EQ(rs->GetValue(u"i").AsInt64(), 42);
  EXPECT_EQ(rs->GetValue(u"g").AsInt64(), -9000000000LL);
  EXPECT_EQ(rs->GetValue(u"d").AsDouble(), 0.1);
  EXPECT_EQ(rs->GetValue(u"s").Text(), u"it's");
  EXPECT_EQ(rs->GetValue(u"w").Text(), u"\u0436\u00e9");
  EXPECT_EQ(rs->GetValue(u"x").Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(rs->GetValue(u"f").BoolValue());
  EXPECT_EQ(rs->GetValue(u"n").AsDouble(), 12.5);
  EXPECT_NEAR(rs->GetValue(u"t").DateValue(), DateFromParts(when), 1e-8);
  EXPECT_TRUE(rs->GetValue(u"z").IsNull());
}

TEST_F(Sqlite, RefusedStatementsCarryTheDriversMessages) {
  struct Bad {
    const char16_t* sql;
    const char* message;
  } bad[] = {{u"SELEC 1", "syntax error"}, {u"SELECT * FROM nowhere", "no such table"}};
  for (const auto& b : bad) {
    try {
      Query(b.sql);
      ADD_FAILURE() << "accepted";
    } catch (const ComError& e) {
      // Both a syntax error and a missing table give the same code, so the driver's own text is
      // what tells them apart.
      EXPECT_EQ(e.Error(), DB_E_ERRORSINCOMMAND);
      std::string d = kr::ToUtf8(e.Description());
      EXPECT_NE(d.find(b.message), std::string::npos) << d;
      EXPECT_NE(d.find("SQLSTATE"), std::string::npos) << d;
    }
  }
}

TEST_F(Sqlite, DeletesTheCurrentRowOfATableOpenedByName) {
  People();
  auto rs = Query(u"people", adCmdTable);
  // The filter makes bob the only visible row and so the current one for Delete.
  rs->SetFilter(u"name = 'bob'");
  ASSERT_EQ(rs->GetRecordCount(), 1);
  rs->Delete(adAffectCurrent);
  EXPECT_EQ(Count(u"people"), 2);
  EXPECT_EQ(Count(u"people WHERE name = 'bob'"), 0);
  // Lifting the filter shows the other two rows again, without the deleted one, so the rows in
  // memory follow the database.
  rs->SetFilter(u"");
  EXPECT_EQ(rs->GetRecordCount(), 2);
}

// With no key, a row can only be found by comparing its column values. The first two rows are
// equal, so deleting either must fail and leave all three in place.
TEST_F(Sqlite, DeleteWithoutKeyRemovesOnlyARowItCanTellApart) {
  Exec(u"CREATE TABLE [odd name] (a int, b text, c blob)");
  Exec(u"INSERT INTO [odd name] VALUES (1, 'same', NULL), (1, 'same', NULL), (2, NULL, x'01')");
  auto rs = Query(u"[odd name]", adCmdTable);
  ASSERT_EQ(rs->GetRecordCount(), 3);
  try {
    rs->Delete(adAffectCurrent);
    ADD_FAILURE() << "deleted one of two equal rows";
  } catch (const ComError& e) {
    EXPECT_NE(kr::ToUtf8(e.Description()).find("matches 2 rows"), std::string::npos) << kr::ToUtf8(e.Description());
  }
  EXPECT_EQ(Count(u"[odd name]"), 3);
  // The failed delete left the cursor on the first row, so a move of 2 reaches the third, whose b
  // is NULL.
  rs->Move(2);
  rs->Delete(adAffectCurrent);  // NULLs compare with IS NULL
  EXPECT_EQ(Count(u"[odd name]"), 2);
  EXPECT_EQ(rs->GetRecordCount(), 2);
}

TEST_F(Sqlite, TableNamesNeverBecomeOtherStatements) {
  People();
  // Under adCmdTable the whole text is taken as one table name, which does not exist, so the open
  // fails and the DROP never runs.
  EXPECT_THROW(Query(u"people; DROP TABLE people", adCmdTable), ComError);
  EXPECT_EQ(Count(u"people"), 3);
  EXPECT_EQ(Query(u"[main].[people]", adCmdTable)->GetRecordCount(), 3);
}

TEST_F(Sqlite, ServerSideRowsStreamForwardOnly) {
  People();
  auto rs = Query(u"SELECT id FROM people ORDER BY id", adCmdText, adUseServer);
  // A streamed result is not counted in advance, so the count is -1.
  EXPECT_EQ(rs->GetRecordCount(), -1);
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 1);
  rs->MoveNext();
  try {
    rs->MovePrevious();
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrFeatureNotAvailable);
  }
  // Another statement on the connection: the open stream keeps its rows.
  Exec(u"DELETE FROM people WHERE id = 3");
  // The refused MovePrevious did not disturb the position, and the row with id 3 still arrives
  // although it has just been deleted from the table.
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 2);
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 3);
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
}

TEST_F(Sqlite, ClosedConnectionRefusesWork) {
  conn_->Close();
  EXPECT_EQ(conn_->GetState(), adStateClosed);
  try {
    // The statement itself is valid, so the error can only come from the closed connection.
    Exec(u"SELECT 1");
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrObjectClosed);
  }
  // The same object can be opened again after Close.
  conn_->Open(ConnectionString(), u"", u"", 0);
  EXPECT_EQ(conn_->GetState(), adStateOpen);
}

TEST_F(Sqlite, ProviderHandsOutOdbcConnections) {
  auto provider = MakeOdbcProvider();
  ASSERT_TRUE(provider);
  auto c = provider->CreateConnection();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetState(), adStateClosed);
}

}  // namespace

namespace {

using namespace kr::ado;

class SqliteDelete : public krtest::SqliteFixture {};

TEST_F(SqliteDelete, RowsOfOneBaseTableOpenedAsTextCanBeDeleted) {
  Exec(u"CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))");
  Exec(u"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  // The key is neither the first column nor the whole row, and the filter leaves id 2 as the
  // current row, so the delete must find the base table and match on the right column.
  auto rs = Query(u"SELECT name, id FROM t WHERE id > 1 ORDER BY id");
  rs->Delete(adAffectCurrent);
  auto left = Query(u"SELECT id FROM t ORDER BY id");
  ASSERT_EQ(left->GetRecordCount(), 2);
  EXPECT_EQ(left->GetValue(0).AsInt64(), 1);
  left->MoveNext();
  EXPECT_EQ(left->GetValue(0).AsInt64(), 3);
  // A result of no single table cannot say which row to delete.
  auto joined = Query(u"SELECT 1 AS one");
  // The row comes from an expression and has no base table.
  EXPECT_THROW(joined->Delete(adAffectCurrent), ComError);
}

TEST_F(SqliteDelete, RowsOutliveTheirConnection) {
  Exec(u"CREATE TABLE t (id integer PRIMARY KEY)");
  Exec(u"INSERT INTO t VALUES (1), (2)");
  auto rs = Query(u"t", adCmdTable);
  auto stream = Query(u"SELECT id FROM t", adCmdText, adUseServer);
  // Both ref_ and conn_ refer to the connection, so both must be let go before it can end.
  ref_.reset();
  conn_.reset();  // the link ends; the rows in memory stay readable
  EXPECT_EQ(rs->GetRecordCount(), 2);
  // A recordset still streaming closes with its connection.
  try {
    stream->MoveNext();
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrObjectClosed);
  }
  try {
    // Reading needs only the rows in memory, but a delete has to reach the database, so it reports
    // the closed connection.
    rs->Delete(adAffectCurrent);
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrObjectClosed);
  }
}

}  // namespace
