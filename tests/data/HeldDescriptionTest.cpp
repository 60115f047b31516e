#include <gtest/gtest.h>

#include "data/RecordsetFixture.h"
#include "model/KRFieldInfo.h"
#include "model/KRTableInfo.h"

// The table description the host holds stays valid while the table data
// cursor works out the table's key (under ASan a freed one is reported).

namespace krtest {
namespace {

using kr::ado::Variant;

TEST_F(RecordsetTest, TheHostsTableDescriptionOutlivesTheCursorsKeyLookups) {
  OpenTable(u"T", {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 50}}, {Idx{u"PK_T", {u"Id"}, true, true}});
  CKRTableInfo* info = table.GetTableInfo();
  CKRFieldInfo* id = info->GetFields()[0];
  ResultSet rows = Rows();
  rows.Row({Variant::Bstr(u"1"), Variant::Bstr(u"a")});
  server.On(u"select top 100 * from [sales].[T]   ORDER BY [Id] ", rows);
  cursor.GetNextRecordset(&table, nullptr, 1);
  ASSERT_FALSE(server.Texts().empty());
  EXPECT_TRUE(Has(server.Texts().back(), u"ORDER BY [Id]")) << kr::ToUtf8(server.Texts().back());
  EXPECT_EQ(info->GetName(), u"T");
  EXPECT_EQ(id->GetName(), u"Id");
}

}  // namespace
}  // namespace krtest
