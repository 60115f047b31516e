/*
 * Checks how table names and procedure calls are turned into SQL text, comparing strings only,
 * with no connection opened.
 */
#include <gtest/gtest.h>

#include "connection/odbc/OdbcConnection.h"

namespace {

TEST(Names, TableNamesAreBracketedPartByPart) {
  struct C {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"t", u"[t]"},
      {u"dbo.t", u"[dbo].[t]"},
      {u"[db].[dbo].[my table]", u"[db].[dbo].[my table]"},
      {u" [a]]b] . c ", u"[a]]b].[c]"},
      {u"t; DROP TABLE t", u"[t; DROP TABLE t]"},
      {u"[open", u"[[open]"},
      {u"a.b.c.d.e", u"[a.b.c.d.e]"},
  };
  // Inside brackets "]]" stands for one "]", so that name stays whole. Five parts are too many to
  // split, so the text becomes a single name.
  for (const auto& c : cases) EXPECT_EQ(kr::odbc::ParseTableName(c.in).Quoted(), c.out) << kr::ToUtf8(c.in);
}

TEST(Names, StoredProcedureCalls) {
  EXPECT_EQ(kr::odbc::ProcedureCall(u"sp_databases", 0), u"EXEC [sp_databases]");
  EXPECT_EQ(kr::odbc::ProcedureCall(u"dbo.p", 2), u"EXEC [dbo].[p] ?, ?");
  EXPECT_EQ(kr::odbc::ProcedureCall(u"exec sp_databases", 0), u"exec sp_databases");
  // Text that is already a statement keeps its wording and loses only the leading space.
  EXPECT_EQ(kr::odbc::ProcedureCall(u" EXEC sp_helpindex N'[dbo].[t]';", 0), u"EXEC sp_helpindex N'[dbo].[t]';");
  EXPECT_EQ(kr::odbc::ProcedureCall(u"sp_fkeys @fktable_name=N'x'", 0), u"sp_fkeys @fktable_name=N'x'");
}

}  // namespace
