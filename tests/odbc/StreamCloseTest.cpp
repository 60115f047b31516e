// A server-side recordset streams from the connection's one open statement.
// Closing or destroying the connection cancels that statement: the rows that
// were not read yet are never fetched (a copy may have millions), and the
// recordset closes with its connection. Only another statement on the open
// connection moves the rest of the rows into memory.

#include <gtest/gtest.h>

#include "OdbcTestSupport.h"

namespace {

using namespace kr::ado;

class StreamClose : public krtest::SqliteFixture {
 protected:
  void SetUp() override {
    krtest::SqliteFixture::SetUp();
    Exec(u"CREATE TABLE big (id integer PRIMARY KEY, v text)");
    Exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         u"INSERT INTO big SELECT i, 'row ' || i FROM n");
  }
  RecordsetPtr Stream() { return Query(u"SELECT id, v FROM big ORDER BY id", adCmdText, adUseServer); }
};

void ExpectClosed(const RecordsetPtr& rs) {
  try {
    rs->MoveNext();
    ADD_FAILURE() << "the recordset still reads after its connection closed";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), adErrObjectClosed);
  }
  EXPECT_THROW(rs->GetValue(0), ComError);
  EXPECT_THROW(rs->IsEOF(), ComError);
}

TEST_F(StreamClose, ClosingTheConnectionCancelsTheStream) {
  auto rs = Stream();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 1);
  conn_->Close();
  EXPECT_EQ(conn_->GetState(), adStateClosed);
  ExpectClosed(rs);
  // The connection opens again and works.
  conn_->Open(ConnectionString(), u"", u"", 0);
  EXPECT_EQ(Query(u"SELECT COUNT(*) FROM big")->GetValue(0).AsInt64(), 20000);
}

TEST_F(StreamClose, DestroyingTheConnectionCancelsTheStream) {
  auto rs = Stream();
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 2);
  ref_.reset();
  conn_.reset();
  ExpectClosed(rs);
}

TEST_F(StreamClose, AnotherStatementMovesTheRestIntoMemoryAndItSurvivesClose) {
  auto rs = Stream();
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 1);
  EXPECT_EQ(Query(u"SELECT COUNT(*) FROM big")->GetValue(0).AsInt64(), 20000);
  conn_->Close();  // the rows are in memory already: nothing to cancel
  int64_t last = 1, count = 1;
  for (rs->MoveNext(); !rs->IsEOF(); rs->MoveNext()) {
    last = rs->GetValue(0).AsInt64();
    ++count;
  }
  EXPECT_EQ(last, 20000);
  EXPECT_EQ(count, 20000);
}

TEST_F(StreamClose, AStreamReadToItsEndStaysAtItsEnd) {
  auto rs = Query(u"SELECT id FROM big WHERE id <= 2 ORDER BY id", adCmdText, adUseServer);
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  conn_->Close();
  EXPECT_TRUE(rs->IsEOF());
}

// ---------------------------------------------------------------- primary keys on the first delete only

class KeyLookup : public krtest::SqliteFixture {};

TEST_F(KeyLookup, ResultsThatAreOnlyReadCostNoCatalogCall) {
  Exec(u"CREATE TABLE t (id integer PRIMARY KEY, name varchar(10))");
  Exec(u"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Query(u"SELECT id, name FROM t ORDER BY id")->GetRecordCount(), 3);
    EXPECT_EQ(Query(u"t", adCmdTable)->GetRecordCount(), 3);
  }
  EXPECT_EQ(conn_->PrimaryKeyLookups(), 0);

  auto rs = Query(u"SELECT name, id FROM t ORDER BY id");
  rs->Delete(adAffectCurrent);
  EXPECT_EQ(conn_->PrimaryKeyLookups(), 1);
  rs->MoveNext();
  rs->Delete(adAffectCurrent);
  EXPECT_EQ(conn_->PrimaryKeyLookups(), 1) << "the key is looked up once per result";
  EXPECT_EQ(Query(u"SELECT id FROM t")->GetRecordCount(), 1);
}

}  // namespace
