#include <gtest/gtest.h>

#include "OdbcTestSupport.h"
#include "connection/odbc/OdbcRows.h"

namespace {

using namespace kr::ado;
using namespace kr::odbc;

class StreamFailure : public krtest::SqliteFixture {};

// A streaming result that must move into memory because another statement
// needs the connection, and that fails part-way: the rows read before the
// failure stay, and the failure comes from the stream where it happened
// instead of an end that looks complete.
TEST_F(StreamFailure, RowsBeforeTheFailureStayAndTheFailureIsNotAnEnd) {
  Exec(u"CREATE TABLE m (k int, v text)");
  Exec(u"INSERT INTO m VALUES (1, '1.5'), (2, '-2.25'), (3, 'not money'), (4, '4')");

  auto session = std::make_shared<Session>(EnvHandle::Shared());
  const KRString odbc = ConnectionString();
  ASSERT_TRUE(Succeeded(SQLDriverConnectW(session->dbc.get(), nullptr, SqlW(odbc.c_str()),
                                          static_cast<SQLSMALLINT>(odbc.size()), nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT)));
  session->dbc.set_connected(true);
  StmtHandle stmt(session->dbc.get());
  const KRString sql = u"SELECT v FROM m ORDER BY k";
  ASSERT_TRUE(Succeeded(SQLExecDirectW(stmt.get(), SqlW(sql.c_str()), static_cast<SQLINTEGER>(sql.size()))));
  auto plans = DescribeColumns(stmt.get());
  // Read the text as money, so the third row cannot be read.
  plans[0].kind = CellKind::Cy;
  plans[0].fetch = FetchKind::NumericText;

  StreamRows rows(session, std::move(stmt), plans);
  EXPECT_EQ(rows.Value(0), Variant::Cy(15000));
  session->ReleaseActiveStream();  // another statement wants the connection
  rows.MoveNext();
  EXPECT_EQ(rows.Value(0), Variant::Cy(-22500));
  EXPECT_THROW(rows.MoveNext(), ComError);
  session->dbc.Disconnect();
}

}  // namespace

namespace {

using namespace kr::ado;
using namespace kr::odbc;

class NumberText : public krtest::SqliteFixture {};

// Exact numbers travel as text: a text longer than any buffer guess is read
// whole, never cut to a shorter number.
TEST_F(NumberText, LongNumberTextsAreReadWhole) {
  KRString digits;
  for (int i = 0; i < 300; ++i) digits.push_back(static_cast<char16_t>(u'1' + i % 9));
  Exec(u"CREATE TABLE n (v text)");
  Exec(u"INSERT INTO n VALUES ('-" + digits + u".25')");

  auto session = std::make_shared<Session>(EnvHandle::Shared());
  const KRString odbc = ConnectionString();
  ASSERT_TRUE(Succeeded(SQLDriverConnectW(session->dbc.get(), nullptr, SqlW(odbc.c_str()),
                                          static_cast<SQLSMALLINT>(odbc.size()), nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT)));
  session->dbc.set_connected(true);
  {
    StmtHandle stmt(session->dbc.get());
    const KRString sql = u"SELECT v FROM n";
    ASSERT_TRUE(Succeeded(SQLExecDirectW(stmt.get(), SqlW(sql.c_str()), static_cast<SQLINTEGER>(sql.size()))));
    auto plans = DescribeColumns(stmt.get());
    plans[0].kind = CellKind::Decimal;
    plans[0].fetch = FetchKind::NumericText;
    ASSERT_TRUE(Succeeded(SQLFetch(stmt.get())));
    Cell cell;
    ColumnReader(stmt.get()).Read(plans[0], 0, cell);
    EXPECT_FALSE(cell.null);
    EXPECT_EQ(cell.s, u"-" + digits + u".25");
  }
  session->dbc.Disconnect();
}

}  // namespace
