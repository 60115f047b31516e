// Bound parameter values live as long as their statement: a driver may read
// its bound buffers again while the rows are fetched (and the library reads
// the row count and fetches after the binding code has returned), not only
// while the statement runs. The statement handle owns them.

#include <gtest/gtest.h>

#include "OdbcTestSupport.h"
#include "connection/odbc/OdbcHandle.h"

namespace {

using namespace kr::odbc;

class StatementOwnsItsBuffers : public krtest::SqliteFixture {
 protected:
  void SetUp() override {
    krtest::SqliteFixture::SetUp();
    dbc = std::make_unique<DbcHandle>(EnvHandle::Shared());
    KRString text = ConnectionString();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(dbc->get(), nullptr, SqlW(text.c_str()),
                                                static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                                SQL_DRIVER_NOPROMPT)));
    dbc->set_connected(true);
  }
  std::unique_ptr<DbcHandle> dbc;
};

TEST_F(StatementOwnsItsBuffers, UntilTheHandleIsFreedWhereverItMoves) {
  auto buffer = std::make_shared<KRString>(u"key");
  std::weak_ptr<KRString> watch = buffer;
  StmtHandle first(dbc->get());
  SQLLEN ind = static_cast<SQLLEN>(buffer->size() * sizeof(char16_t));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(first.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0,
                                             buffer->data(), ind, &ind)));
  first.Keep(buffer);
  buffer.reset();
  EXPECT_FALSE(watch.expired());

  StmtHandle moved(std::move(first));
  StmtHandle assigned(dbc->get());
  assigned = std::move(moved);
  EXPECT_FALSE(watch.expired()) << "moving the handle moves what it keeps";
  KRString sql = u"SELECT ?";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(assigned.get(), SqlW(sql.c_str()), static_cast<SQLINTEGER>(sql.size()))));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(assigned.get())));
  EXPECT_FALSE(watch.expired());
  assigned.reset();
  EXPECT_TRUE(watch.expired()) << "freed with the handle";
}

}  // namespace
