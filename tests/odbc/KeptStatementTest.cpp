// A prepared command that returns no rows keeps its ODBC statement, prepared
// and bound, for its next run: every run must still send its own values, a
// new text must be prepared anew, and a run that fails must not leave a
// statement behind that later runs trip over.

#include <gtest/gtest.h>

#include "OdbcTestSupport.h"

namespace {

using namespace kr::ado;

// One row of values for the six parameters, initialised by position, so the members must keep this
// order. The name labels failures in the read-back loop; tests that don't need it pass an empty
// one.
struct Values {
  const char* name;
  Variant id, text, wide, bytes, real, when;
  // 0 means that the row is looked for under id itself. The run that sends its id as the text "8"
  // sets 8 here, so that the check compares with a number.
  int64_t key = 0;  // the id as stored
};

// Day(3) is 2024-02-03 10:20:30. The time of day is there so that losing it on the way to the
// table would show; d has to be a day of February.
DateParts Day(int d) {
  DateParts p;
  p.year = 2024, p.month = 2, p.day = d, p.hour = 10, p.minute = 20, p.second = 30;
  return p;
}

// Gives each test a table t whose six columns stand in the order of the parameters Insert declares
// and of the values Set fills in. The insert names no columns, so a change to one of these orders
// has to be made in all three.
class KeptStatement : public krtest::SqliteFixture {
 protected:
  void SetUp() override {
    krtest::SqliteFixture::SetUp();
    Exec(u"CREATE TABLE t (id integer PRIMARY KEY, s varchar(9000), w nvarchar(20), b blob, r float, d datetime)");
  }
  static ParameterPtr Param(int32_t type, int32_t size = 0) {
    auto p = ParameterPtr(std::make_shared<Parameter>());
    p->SetType(type);
    p->SetSize(size);
    return p;
  }
  // A command as the write side builds one: prepared, run without rows.
  CommandPtr Insert(const KRString& table) {
    // The values are still unset here: a test calls Set before the first Execute, and may then
    // change single parameters between runs while the others keep what they had.
    auto cmd = CommandPtr(std::make_shared<Command>());
    cmd->SetActiveConnection(ref_);
    cmd->SetPrepared(true);
    cmd->SetCommandText(u"INSERT INTO " + table + u" VALUES (?, ?, ?, ?, ?, ?)");
    for (auto type : {adInteger, adVarChar, adVarWChar, adVarBinary, adDouble, adDate})
      cmd->AppendParameter(Param(type));
    return cmd;
  }
  static void Set(Command& cmd, const Values& v) {
    // Pointers, so that long texts and byte arrays aren't copied once more. The order is that of
    // the types in Insert.
    const Variant* values[] = {&v.id, &v.text, &v.wide, &v.bytes, &v.real, &v.when};
    for (size_t i = 0; i < 6; ++i) cmd.Parameters()[i]->SetValue(*values[i]);
  }
  // A running count kept by the connection. Tests compare it with a reading taken just before, so
  // statements prepared earlier don't matter.
  int Prepared() const { return conn_->StatementsPrepared(); }
};

// The order of the runs is the point: each would show something left over from the one before. The
// texts go from 2 characters to 30 and back to 1, then to NULL, to a value again, to 5000
// characters and back to 1.
TEST_F(KeptStatement, EachRunSendsItsOwnValues) {
  const KRString longText(5000, u'q');  // sent in pieces at execution
  const std::vector<Values> runs = {
      {"first", Variant::I4(1), Variant::Bstr(u"ab"), Variant::Bstr(u"\u0436"), Variant::Bytes({1, 2}),
       Variant::R8(0.5), Variant::Date(DateFromParts(Day(1)))},
      {"longer texts", Variant::I4(2), Variant::Bstr(u"a much longer text than before"),
       Variant::Bstr(u"wider text here"), Variant::Bytes({9, 8, 7, 6, 5, 4, 3, 2, 1}), Variant::R8(-2.25),
       Variant::Date(DateFromParts(Day(2)))},
      {"shorter again", Variant::I4(3), Variant::Bstr(u"c"), Variant::Bstr(u"v"), Variant::Bytes({3}),
       Variant::R8(1e10), Variant::Date(DateFromParts(Day(3)))},
      {"nulls", Variant::I4(4), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
      {"values after nulls", Variant::I4(5), Variant::Bstr(u"back"), Variant::Bstr(u"again"), Variant::Bytes({}),
       Variant::R8(7), Variant::Date(DateFromParts(Day(5)))},
      {"long text", Variant::I4(6), Variant::Bstr(longText), Variant::Bstr(u"w"), Variant::Bytes({0}),
       Variant::R8(6), Variant::Date(DateFromParts(Day(6)))},
      {"short after long", Variant::I4(7), Variant::Bstr(u"s"), Variant::Bstr(u"x"), Variant::Bytes({7, 7}),
       Variant::R8(8), Variant::Date(DateFromParts(Day(7)))},
      {"text where a number was", Variant::Bstr(u"8"), Variant::Bstr(u"t"), Variant::Bstr(u"y"),
       Variant::Bytes({8}), Variant::Bstr(u"9.5"), Variant::Date(DateFromParts(Day(8))), 8},
  };
  // One command serves all the runs; a new one per run would not exercise the reuse of a bound
  // statement.
  CommandPtr cmd = Insert(u"t");
  for (const auto& run : runs) {
    Set(*cmd, run);
    cmd->Execute(adExecuteNoRecords);
  }
  // The ids rise from 1 to 8 in the order of the runs, so sorting by id lets the loop below walk
  // rows and runs in step.
  auto rs = Query(u"SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rs->GetRecordCount(), static_cast<int64_t>(runs.size()));
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->GetValue(u"id").AsInt64(), run.key ? run.key : run.id.AsInt64());
    // Both text columns get the same check. NULL is compared first and the text is read just for
    // values, so a NULL that arrives as an empty text fails.
    for (const auto& [column, expected] :
         {std::pair<const char16_t*, const Variant*>{u"s", &run.text}, {u"w", &run.wide}}) {
      Variant got = rs->GetValue(column);
      EXPECT_EQ(got.IsNull(), expected->IsNull()) << "column " << kr::ToUtf8(column);
      if (!expected->IsNull()) {
        EXPECT_EQ(got.Text(), expected->Text()) << "column " << kr::ToUtf8(column);
      }
    }
    Variant bytes = rs->GetValue(u"b");
    EXPECT_EQ(bytes.IsNull(), run.bytes.IsNull());
    if (!run.bytes.IsNull()) {
      EXPECT_EQ(bytes.Bytes(), run.bytes.Bytes());
    }
    Variant real = rs->GetValue(u"r");
    EXPECT_EQ(real.IsNull(), run.real.IsNull());
    if (!run.real.IsNull()) {
      // Exact comparison works because the numbers used, such as 0.5, -2.25 and 1e10, have an
      // exact binary form. For the last run AsDouble turns the expected text "9.5" into a number
      // first.
      EXPECT_EQ(real.AsDouble(), run.real.AsDouble());
    }
    Variant when = rs->GetValue(u"d");
    EXPECT_EQ(when.IsNull(), run.when.IsNull());
    if (!run.when.IsNull()) {
      // Dates count in days, so 1e-8 is a little under a millisecond: rounding passes, a wrong
      // second does not.
      EXPECT_NEAR(when.DateValue(), run.when.DateValue(), 1e-8);
    }
    rs->MoveNext();
  }
}

// The row count and sums prove that the single preparation still ran five times with fresh values;
// the counter alone would also be satisfied by runs that sent nothing.
TEST_F(KeptStatement, SameTextAndDeclarationsArePreparedOnce) {
  CommandPtr cmd = Insert(u"t");
  const int before = Prepared();
  for (int i = 1; i <= 5; ++i) {
    // Same types, texts no longer than the first ones: nothing to declare anew.
    Set(*cmd, {"", Variant::I4(i), Variant::Bstr(i % 2 ? u"odd" : u"ev"), Variant::Bstr(u"w"),
               Variant::Bytes({static_cast<uint8_t>(i)}), Variant::R8(i), Variant::Date(DateFromParts(Day(i)))});
    cmd->Execute(adExecuteNoRecords);
  }
  EXPECT_EQ(Prepared() - before, 1);
  auto rs = Query(u"SELECT COUNT(*), SUM(id), SUM(length(s)) FROM t");
  EXPECT_EQ(rs->GetValue(0).AsInt64(), 5);
  EXPECT_EQ(rs->GetValue(1).AsInt64(), 15);
  // Runs 1, 3 and 5 store "odd" and runs 2 and 4 store "ev": 9 + 4 = 13 characters. A stale length
  // from the run before would change the sum.
  EXPECT_EQ(rs->GetValue(2).AsInt64(), 3 * 3 + 2 * 2);
}

// The texts run in the order t, u, t and the counter goes 1, 2, 2. The third run passes only if
// preparing the second text did not discard the first statement.
TEST_F(KeptStatement, ANewTextIsPreparedAgainAndRunsItself) {
  // The same columns as t, so the parameters already on the command fit both texts.
  Exec(u"CREATE TABLE u (id integer PRIMARY KEY, s varchar(20), w nvarchar(20), b blob, r float, d datetime)");
  CommandPtr cmd = Insert(u"t");
  const Values row = {"", Variant::I4(1), Variant::Bstr(u"a"), Variant::Bstr(u"b"), Variant::Bytes({1}),
                      Variant::R8(1), Variant::Date(DateFromParts(Day(1)))};
  Set(*cmd, row);
  const int before = Prepared();
  cmd->Execute(adExecuteNoRecords);
  EXPECT_EQ(Prepared() - before, 1);

  // The same command object with another text.
  cmd->SetCommandText(u"INSERT INTO u VALUES (?, ?, ?, ?, ?, ?)");
  cmd->Parameters()[0]->SetValue(Variant::I4(2));
  cmd->Execute(adExecuteNoRecords);
  EXPECT_EQ(Prepared() - before, 2) << "a changed text is prepared again";

  // Back to the first text: still kept.
  cmd->SetCommandText(u"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
  cmd->Parameters()[0]->SetValue(Variant::I4(3));
  cmd->Execute(adExecuteNoRecords);
  EXPECT_EQ(Prepared() - before, 2);

  // The inner query fixes the order in which group_concat meets the ids. Ids 1 and 3 in t and 2 in
  // u show that each run went to the table its text named.
  auto t = Query(u"SELECT group_concat(id) FROM (SELECT id FROM t ORDER BY id)");
  EXPECT_EQ(t->GetValue(0).Text(), u"1,3");
  auto u = Query(u"SELECT group_concat(id) FROM u");
  EXPECT_EQ(u->GetValue(0).Text(), u"2");
}

TEST_F(KeptStatement, AFailedRunLeavesNothingBehind) {
  CommandPtr cmd = Insert(u"t");
  Set(*cmd, {"", Variant::I4(1), Variant::Bstr(u"a"), Variant::Bstr(u"b"), Variant::Bytes({1}), Variant::R8(1),
             Variant::Date(DateFromParts(Day(1)))});
  cmd->Execute(adExecuteNoRecords);
  // The same key again: refused by the driver.
  EXPECT_THROW(cmd->Execute(adExecuteNoRecords), ComError);
  // Only the key and the text change; the other four parameters keep their values from the first
  // run. The new key avoids the primary key conflict.
  cmd->Parameters()[0]->SetValue(Variant::I4(2));
  cmd->Parameters()[1]->SetValue(Variant::Bstr(u"after"));
  cmd->Execute(adExecuteNoRecords);
  auto rs = Query(u"SELECT group_concat(s) FROM (SELECT s FROM t ORDER BY id)");
  EXPECT_EQ(rs->GetValue(0).Text(), u"a,after");
}

// The command keeps pointing at the same connection object through close and reopen, so it needs
// no new SetActiveConnection, but what was prepared on the old link can't be used on the new one.
TEST_F(KeptStatement, NoneOutlivesItsConnection) {
  CommandPtr cmd = Insert(u"t");
  Set(*cmd, {"", Variant::I4(1), Variant::Bstr(u"a"), Variant::Bstr(u"b"), Variant::Bytes({1}), Variant::R8(1),
             Variant::Date(DateFromParts(Day(1)))});
  cmd->Execute(adExecuteNoRecords);
  conn_->Close();
  EXPECT_THROW(cmd->Execute(adExecuteNoRecords), ComError);
  conn_->Open(ConnectionString(), u"", u"", 0);
  cmd->Parameters()[0]->SetValue(Variant::I4(2));
  // Read after Open, so the difference holds whether or not reopening resets the counter.
  const int before = Prepared();
  cmd->Execute(adExecuteNoRecords);
  EXPECT_EQ(Prepared() - before, 1) << "prepared again on the new link";
  // The row written before the close is still in the database file, and the second run adds id 2.
  EXPECT_EQ(Query(u"SELECT COUNT(*) FROM t")->GetValue(0).AsInt64(), 2);
}

}  // namespace
