#include <gtest/gtest.h>

#include "OdbcTestSupport.h"

namespace {

class SqliteCounted : public krtest::SqliteFixture {};

// UPDATE and DELETE report the rows they changed; one that matches no row
// answers 0, which the table data cursor must see to refuse a lost change.
TEST_F(SqliteCounted, ChangesReportTheRowsTheyTouched) {
  Exec(u"CREATE TABLE t (id integer PRIMARY KEY, v varchar(5))");
  Exec(u"INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b')");
  EXPECT_EQ(ref_->ExecuteCounted(u"UPDATE t SET v = 'c' WHERE v = 'a'"), 2);
  EXPECT_EQ(ref_->ExecuteCounted(u"UPDATE t SET v = 'd' WHERE id = 9"), 0);
  EXPECT_EQ(ref_->ExecuteCounted(u"DELETE FROM t WHERE id = 3"), 1);
  EXPECT_EQ(ref_->ExecuteCounted(u"DELETE FROM t WHERE id = 3"), 0);
}

}  // namespace
