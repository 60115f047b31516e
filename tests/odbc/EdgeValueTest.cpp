/*
 * Stores zero-length text and byte values through bound parameters of several types and reads them
 * back, expecting a value of length 0 rather than NULL. Run inserts a row for each case under its
 * own key k, and the query selects only that row, so the cases share one table without mixing.
 */
#include <gtest/gtest.h>

#include "OdbcTestSupport.h"

namespace {

using namespace kr::ado;

class SqliteEdges : public krtest::SqliteFixture {
 protected:
  ParameterPtr Param(int32_t type, Variant value) {
    auto p = ParameterPtr(std::make_shared<Parameter>());
    p->SetType(type);
    p->SetValue(std::move(value));
    return p;
  }
  void Run(const KRString& text, std::vector<ParameterPtr> params) {
    Command cmd;
    cmd.SetActiveConnection(ref_);
    cmd.SetCommandText(text);
    for (auto& p : params) cmd.AppendParameter(p);
    cmd.Execute(adExecuteNoRecords);
  }
};

// An empty text or byte array is a value, not NULL, whatever its parameter type.
TEST_F(SqliteEdges, EmptyValuesStayApartFromNull) {
  // Column v has no declared type, so SQLite converts nothing on the way in.
  Exec(u"CREATE TABLE e (k int, v)");
  struct C { int32_t type; Variant value; } cases[] = {
      {adVarBinary, Variant::Bytes({})}, {adBinary, Variant::Bytes({})}, {adLongVarBinary, Variant::Bytes({})},
      {adVarWChar, Variant::Bstr(u"")}, {adVarChar, Variant::Bstr(u"")}, {adLongVarWChar, Variant::Bstr(u"")},
      {adLongVarChar, Variant::Bstr(u"")}, {adVarBinary, Variant::Bstr(u"")}};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(k);
    Run(u"INSERT INTO e VALUES (?, ?)", {Param(adInteger, Variant::I4(k)), Param(c.type, c.value)});
    auto rs = Query(u"SELECT v IS NULL, length(v), v FROM e WHERE k = " + kr::ToText(static_cast<int64_t>(k)));
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetValue(0).AsInt64(), 0);
    // In SQLite length(NULL) is NULL, so a 0 here also needs a real value.
    EXPECT_EQ(rs->GetValue(1).AsInt64(), 0);
    EXPECT_FALSE(rs->GetValue(2).IsNull());
    ++k;
  }
}

}  // namespace
