/*
 * Checks how the columns of the scripted sales.Orders table are read on both server generations
 * and which SQL their changes produce. Reading tests compare loaded properties with the fixture's
 * rows or with an extra answer for a single-column query. Changing tests take a field of the
 * loaded table, call a setter or pass an edited copy of its description to SetFieldInfo, and
 * compare the batches that arrive; a refused change must throw and leave the log empty. Further
 * suites cover made-up names and date-time columns that are read again. Where sent texts are
 * compared, the log is emptied after the table has been opened.
 */
#include <gtest/gtest.h>

#include "catalog/KRMSSQLField.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/LiveTableFixture.h"
#include "frame/KRFactory.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtest {
namespace {

// Turns a null pointer into a visible marker, so a column without a default can be told from one
// with an empty default, and no string is built from null.
KRString DefaultText(CKRField& field) {
  const char16_t* text = field.GetDefault().GetText();
  return text ? KRString(text) : KRString(u"<null>");
}

// Wraps a text as DT_STRING for SetDefault. A CKRVariant left as constructed means no default at
// all in the cases below.
CKRVariant TextValue(const char16_t* text) {
  CKRVariant value;
  value.SetText(text, DT_STRING);
  return value;
}

class MSSQLFieldTest : public LiveTableTest {};

TEST_F(MSSQLFieldTest, BulkLoadOnNewerServersReadsTypesDefaultsIdentityAndNullability) {
  Start(true);
  auto table = OpenOrders();
  ASSERT_EQ(table->GetFieldCount(), 5);

  CKRField& id = *table->GetField(0);
  EXPECT_EQ(id.GetFieldName(), u"Id");
  EXPECT_EQ(id.GetSQLType(), u"int");
  EXPECT_EQ(id.GetAutoIncrement(), 1);
  EXPECT_EQ(id.GetNullable(), 0);
  // Start and step value are asked of the SQL Server description, hence the cast. The numbers are
  // the scripted seed_value 100 and increment_value 5.
  auto* idInfo = static_cast<CKRMSSQLFieldInfo*>(id.GetFieldInfo());
  EXPECT_EQ(idInfo->GetAutoIncrementStartValue(), 100);
  EXPECT_EQ(idInfo->GetAutoIncrementStepValue(), 5);
  EXPECT_EQ(DefaultText(id), u"<null>");

  CKRField& code = *table->GetField(1);
  EXPECT_EQ(code.GetSQLLength(), 20);
  EXPECT_EQ(code.GetNullable(), 0);
  // The scripted is_identity of Code is NULL, not false, and has to read as no identity with a
  // step of 0.
  EXPECT_EQ(code.GetAutoIncrement(), 0);
  EXPECT_EQ(static_cast<CKRMSSQLFieldInfo*>(code.GetFieldInfo())->GetAutoIncrementStepValue(), 0);

  CKRField& note = *table->GetField(2);
  EXPECT_EQ(note.GetNullable(), 1);
  // The server reports (N'none'); parentheses, prefix and quotes are taken off and the bare value
  // remains.
  EXPECT_EQ(DefaultText(note), u"none");

  // The date-time precision stands in for the numeric precision.
  auto* created = static_cast<CKRMSSQLFieldInfo*>(table->GetField(3)->GetFieldInfo());
  EXPECT_EQ(created->GetSQLPrec(), 3);
  // The stored text (sysdatetime()) has no quotes inside its parentheses, which makes it an
  // expression and not a string value.
  EXPECT_TRUE(created->GetDefaultIsExpression());

  // Only exactly "YES" is nullable.
  EXPECT_EQ(table->GetField(4)->GetNullable(), 0);
  EXPECT_EQ(table->GetField(4)->GetUnsigned(), 0);
  // Compared by address: the field leads back to the very table and table set objects it was
  // loaded through.
  EXPECT_EQ(table->GetField(4)->GetTable(), table.get());
  EXPECT_EQ(table->GetField(4)->GetTableSet(), catalog.get());
}

TEST_F(MSSQLFieldTest, OlderServersAskTheColumnProcedureForIdentityAndPickTheRowByPlace) {
  Start(false);
  auto table = OpenOrders();
  ASSERT_EQ(table->GetFieldCount(), 2);
  // The column query of this generation brings no identity data, so 100 and 5 come from the
  // col_seed and col_increment of the procedure's first row.
  auto* id = static_cast<CKRMSSQLFieldInfo*>(table->GetField(0)->GetFieldInfo());
  EXPECT_EQ(id->GetAutoIncrement(), 1);
  EXPECT_EQ(id->GetAutoIncrementStartValue(), 100);
  EXPECT_EQ(id->GetAutoIncrementStepValue(), 5);
  EXPECT_EQ(table->GetField(1)->GetAutoIncrement(), 0);

  // The second column is numbered 3 by the server (a column was dropped):
  // reading it on its own still finds its row.
  CKRMSSQLField code;
  // The place counts from 0. Place 1 plus one would give number 2, which neither scripted row has
  // (they are 1 and 3), so a match by col_id would miss the column.
  code.Create(table.get(), 1);
  EXPECT_EQ(code.GetFieldName(), u"Code");
  // NVARCHAR(20): the procedure's 40 bytes are 20 characters.
  EXPECT_EQ(code.GetSQLLength(), 20);
  EXPECT_EQ(code.GetPosition(), 1);
}

TEST_F(MSSQLFieldTest, ReadingOneColumnOnNewerServersAndUnknownNames) {
  Start(true);
  auto table = OpenOrders();
  // The answer gives a length of 30 where the bulk answer has 20, so the length shows which
  // reading filled the field. The predicate looks for the condition on the column name, which the
  // bulk query does not contain.
  server.OnMatch(
      [](const KRString& t) {
        return kr::StartsWith(t, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(t, u"COLUMN_NAME = N'Code'");
      },
      ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                          u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                          u"increment_value"})
          .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Code"), Variant::Bstr(u"NO"), Variant::I4(30),
                Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                Variant::Null()}));
  server.ClearLog();
  CKRMSSQLField code;
  // The name is found without regard to case, and the query goes out with the spelling of the
  // loaded table, N'Code'.
  code.Create(static_cast<CKRTable*>(table.get()), u"CODE");
  EXPECT_EQ(code.GetSQLLength(), 30);
  EXPECT_EQ(code.GetPosition(), 1);
  // A single query is expected: the text of the bulk reading with one more condition on
  // COLUMN_NAME.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"SELECT infoColumn.DATA_TYPE, infoColumn.COLUMN_NAME, infoColumn.IS_NULLABLE, "
                        u"infoColumn.CHARACTER_MAXIMUM_LENGTH, infoColumn.COLUMN_DEFAULT, "
                        u"infoColumn.NUMERIC_PRECISION, infoColumn.NUMERIC_SCALE, infoColumn.DATETIME_PRECISION, "
                        u"COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
                        u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsIdentity') AS is_identity, "
                        u"IDENT_SEED(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + QUOTENAME(infoColumn.TABLE_NAME)) "
                        u"AS seed_value, IDENT_INCR(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
                        u"QUOTENAME(infoColumn.TABLE_NAME)) AS increment_value, "
                        u"COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
                        u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed "
                        u"FROM INFORMATION_SCHEMA.COLUMNS AS infoColumn WHERE infoColumn.TABLE_NAME = N'Orders' AND "
                        u"infoColumn.TABLE_SCHEMA = N'sales' AND infoColumn.COLUMN_NAME = N'Code' AND "
                        u"infoColumn.TABLE_NAME IN (SELECT [name] FROM sys.objects WHERE [type] = 'u') ORDER By "
                        u"infoColumn.ORDINAL_POSITION;"}));

  CKRMSSQLField missing;
  // An unknown name ends in an exception with text and code, not in a field that is quietly left
  // empty.
  CKRMSSQLException e = CatchMSSQL([&] { missing.Create(static_cast<CKRTable*>(table.get()), u"Nope"); });
  EXPECT_EQ(e.GetErrString(), u"Invalid field name");
  EXPECT_EQ(e.GetErrCode(), 13);
}

TEST_F(MSSQLFieldTest, ObjectIdentifierIsLookedUpInTheTablesSchema) {
  Start(true);
  auto table = OpenOrders();
  // The condition on schema_id is needed because another schema may hold a table named Orders as
  // well.
  const KRString query =
      u"SELECT [name],[object_id] FROM sys.objects WHERE [type] = 'u' AND ([name] = N'Orders') AND [schema_id] = "
      u"SCHEMA_ID(N'sales') ORDER By [name]";
  server.On(query, ResultSet::Columns({u"name", u"object_id"}).Row({Variant::Bstr(u"Orders"), Variant::I4(4711)}));
  server.ClearLog();
  // The identifier is not part of the column reading. Asking for it sends this one query and
  // returns object_id from the row.
  EXPECT_EQ(static_cast<CKRMSSQLField*>(table->GetField(0))->GetObjectId(), 4711);
  EXPECT_EQ(Sent(), std::vector<KRString>{query});
}

// One change operation on one column of the scripted table and the batch it
// must send (none when nothing changes).
struct ChangeCase {
  const char* name;
  // 0 Id: identity primary key; 1 Code: NOT NULL, in a unique index, no
  // default; 2 Note: nullable, default (N'none'); 3 Created: (sysdatetime())
  int column;
  // Returns the result of the setter, which the test expects to be 1 even for a change that sends
  // nothing.
  std::function<int(CKRField&)> change;
  // Texts in order of arrival, without the lookups of default constraints.
  std::vector<KRString> batches;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeBatchTest : public LiveTableTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeBatchTest, SendsTheBatchOfTheChange) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  const ChangeCase& c = GetParam();
  EXPECT_EQ(c.change(*table->GetField(c.column)), 1);
  std::vector<KRString> batches;
  // Looking up the constraint is a question and not a change, so it is left out here.
  // ChangesWithoutADefaultDoNotLookForTheConstraint deals with the lookup itself.
  for (const KRString& t : Sent())
    if (!kr::Contains(t, u"sys.default_constraints")) batches.push_back(t);
  EXPECT_EQ(batches, c.batches);
}

// Both constants begin with a blank that is part of the sent text; the new type and the
// nullability are appended to them.
const KRString kAlterCode = u" ALTER TABLE [sales].[Orders] ALTER COLUMN [Code] ";
const KRString kAlterNote = u" ALTER TABLE [sales].[Orders] ALTER COLUMN [Note] ";

// NULL or NOT NULL is written out because ALTER COLUMN without it may turn a NOT NULL column
// nullable. When the type changes, dropping the default, altering and binding it again form one
// transaction with XACT_ABORT ON, so a failing step leaves the old default in place. A longer
// nvarchar or another nullability needs no such detour and is a lone ALTER COLUMN. An existing
// constraint keeps its name when it is replaced.
INSTANTIATE_TEST_SUITE_P(
    MSSQLField, ChangeBatchTest,
    ::testing::Values(
        // An alteration restates the nullability the column has.
        ChangeCase{"LengthOfNotNullColumnStaysNotNull",
                   1,
                   [](CKRField& f) { return f.SetSQLLength(40, 0, 0); },
                   {kAlterCode + u"NVARCHAR(40) NOT NULL; "}},
        ChangeCase{"LengthOfNullableColumnStaysNullable",
                   2,
                   [](CKRField& f) { return f.SetSQLLength(200, 0, 0); },
                   {kAlterNote + u"NVARCHAR(200) NULL; "}},
        // A new data type under a default constraint: the server refuses it
        // while the default is bound, so the default is unbound and bound
        // again with the server's definition, all in one transaction.
        ChangeCase{"TypeOfNullableColumnStaysNullable",
                   2,
                   [](CKRField& f) { return f.SetSQLType(u"varchar", 50, 0, 0); },
                   {u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; " +
                    kAlterNote +
                    u"VARCHAR(50) NULL; ALTER TABLE [sales].[Orders]\tADD CONSTRAINT [DF_Orders_Note] DEFAULT "
                    u"(N'none') FOR [Note]; COMMIT TRAN; "}},
        ChangeCase{"TypeOfColumnWithAnExpressionDefaultKeepsTheExpression",
                   3,
                   [](CKRField& f) { return f.SetSQLType(u"datetime", 0, 0, 0); },
                   {u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT "
                    u"[DF_Orders_Created];  ALTER TABLE [sales].[Orders] ALTER COLUMN [Created] DATETIME NULL; ALTER "
                    u"TABLE [sales].[Orders]\tADD CONSTRAINT [DF_Orders_Created] DEFAULT (sysdatetime()) FOR "
                    u"[Created]; COMMIT TRAN; "}},
        ChangeCase{"DescriptionWithANewTypeAndANewDefault",
                   2,
                   [](CKRField& f) {
                     // A copy is edited and passed in, which leaves the field's own description as
                     // the present state to compare it with.
                     CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(f.GetFieldInfo()));
                     info.SetSQLType(u"varchar");
                     // The default is given in the catalog's form, with parentheses and quotes,
                     // and is bound as it stands. The type change has already dropped the old
                     // constraint, so old and new default share one transaction.
                     info.SetDefault(KRString(u"('other')"), KRString());
                     return f.SetFieldInfo(&info, 0);
                   },
                   {u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; " +
                    kAlterNote +
                    u"VARCHAR(100) NULL; ALTER TABLE [sales].[Orders]\tADD CONSTRAINT [DF_Orders_Note] DEFAULT "
                    u"('other') FOR [Note]; COMMIT TRAN; "}},
        ChangeCase{"DescriptionWithANewTypeRebindsTheDefault",
                   2,
                   [](CKRField& f) {
                     CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(f.GetFieldInfo()));
                     // The type alone is changed, so the definition looked up on the server,
                     // (N'none'), is bound again. The description still holds a length of 100, but
                     // NTEXT goes out without one.
                     info.SetSQLType(u"ntext");
                     return f.SetFieldInfo(&info, 0);
                   },
                   {u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; " +
                    kAlterNote +
                    u"NTEXT NULL; ALTER TABLE [sales].[Orders]\tADD CONSTRAINT [DF_Orders_Note] DEFAULT (N'none') "
                    u"FOR [Note]; COMMIT TRAN; "}},
        // Nullability alone keeps the column's default constraint.
        ChangeCase{"NullabilityKeepsTheDefault",
                   2,
                   [](CKRField& f) { return f.SetNullable(0, 0); },
                   {kAlterNote + u"NVARCHAR(100) NOT NULL; "}},
        // No alteration when nothing but the name or the default changes:
        // the server refuses ALTER COLUMN on an indexed column.
        ChangeCase{"RenameOfKeyColumnIsOnlyTheRename",
                   1,
                   [](CKRField& f) { return f.SetFieldName(u"Order'Code", 0); },
                   {u"EXEC sp_rename N'[sales].[Orders].[Code]', N'Order''Code', N'COLUMN'; "}},
        ChangeCase{"RenameOfPrimaryKeyColumnIsOnlyTheRename",
                   0,
                   [](CKRField& f) { return f.SetFieldName(u"OrderId", 0); },
                   {u"EXEC sp_rename N'[sales].[Orders].[Id]', N'OrderId', N'COLUMN'; "}},
        ChangeCase{"RenameOfNullableColumnIsOnlyTheRename",
                   2,
                   [](CKRField& f) { return f.SetFieldName(u"Remark", 0); },
                   {u"EXEC sp_rename N'[sales].[Orders].[Note]', N'Remark', N'COLUMN'; "}},
        ChangeCase{"RenameToTheSameNameInOtherCaseSendsNothing",
                   2,
                   [](CKRField& f) { return f.SetFieldName(u"NOTE", 0); },
                   {}},
        ChangeCase{"NewDefaultIsALiteralWithApostrophesDoubled",
                   1,
                   [](CKRField& f) {
                     // The one apostrophe of O'Brien goes out as two, since a single one would end
                     // the literal. Code has no default yet, so nothing is dropped and the
                     // constraint name is made up from schema, table and column:
                     // DF__sales__Orders__Code.
                     CKRVariant v = TextValue(u"O'Brien");
                     return f.SetDefault(v, 0);
                   },
                   {u"ALTER TABLE [sales].[Orders]\tADD CONSTRAINT [DF__sales__Orders__Code] DEFAULT (N'O''Brien') "
                    u"FOR [Code]; "}},
        ChangeCase{"EmptyDefaultDropsTheConstraint",
                   2,
                   [](CKRField& f) {
                     // An unset variant asks for no default, which gives a DROP without an ADD.
                     // The constraint name comes from the lookup the fixture answers for Note.
                     CKRVariant none;
                     return f.SetDefault(none, 0);
                   },
                   {u"ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; "}},
        ChangeCase{"SameDefaultInOtherCaseSendsNothing",
                   2,
                   [](CKRField& f) {
                     // The comparison with the loaded value none ignores case, so a default that
                     // differs in case alone is not replaced.
                     CKRVariant v = TextValue(u"NONE");
                     return f.SetDefault(v, 0);
                   },
                   {}},
        ChangeCase{"OtherDefaultReplacesTheConstraint",
                   2,
                   [](CKRField& f) {
                     // Drop and add go out as one text, and the new constraint takes over the name
                     // DF_Orders_Note.
                     CKRVariant v = TextValue(u"n/a");
                     return f.SetDefault(v, 0);
                   },
                   {u"ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; ALTER TABLE "
                    u"[sales].[Orders]\tADD CONSTRAINT [DF_Orders_Note] DEFAULT (N'n/a') FOR [Note]; "}},
        ChangeCase{"ExpressionDefaultStaysAnExpression",
                   3,
                   [](CKRField& f) {
                     // A variant carries no sign of whether its text is a value or an expression.
                     // The present default of Created is an expression, and the new one is bound
                     // as an expression too, without quotes.
                     CKRVariant v = TextValue(u"getdate()");
                     return f.SetDefault(v, 0);
                   },
                   {u"ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Created]; ALTER TABLE "
                    u"[sales].[Orders]\tADD CONSTRAINT [DF_Orders_Created] DEFAULT (getdate()) FOR [Created]; "}},
        ChangeCase{"DescriptionChangesTypeNullabilityAndName",
                   2,
                   [](CKRField& f) {
                     // Three differences become one text: length and nullability share an ALTER
                     // COLUMN and the rename follows. The alteration has to come first because it
                     // still addresses the column as Note.
                     CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(f.GetFieldInfo()));
                     info.SetName(u"Remark");
                     info.SetSQLLength(150);
                     info.SetNULLable(0);
                     return f.SetFieldInfo(&info, 0);
                   },
                   {kAlterNote + u"NVARCHAR(150) NOT NULL; EXEC sp_rename N'[sales].[Orders].[Note]', N'Remark', "
                                 u"N'COLUMN'; "}},
        // A quoted default of the description stays a value, though its text reads like a call.
        ChangeCase{"DescriptionDefaultKeepsItsForm",
                   2,
                   [](CKRField& f) {
                     // The literal gains its N on the way, in keeping with the nvarchar column:
                     // ('getdate()') comes in and (N'getdate()') goes out.
                     CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(f.GetFieldInfo()));
                     info.SetDefault(KRString(u"('getdate()')"), KRString());
                     return f.SetFieldInfo(&info, 0);
                   },
                   {u"ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT [DF_Orders_Note]; ALTER TABLE "
                    u"[sales].[Orders]\tADD CONSTRAINT [DF_Orders_Note] DEFAULT (N'getdate()') FOR [Note]; "}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// A change of a column's type text that the server refuses under an index or
// key of the table (only varchar, nvarchar and varbinary may grow inside a
// plain index; primary-key and foreign-key columns may not change at all).
struct RefusedTypeCase {
  const char* name;
  // Places as in ChangeCase; 4 is CustomerId, the column of the foreign key.
  int column;
  std::function<int(CKRField&)> change;
  // The bracketed name of the index or key that stands in the way. The error text has to contain
  // it, so that the user learns what blocks the change.
  const char16_t* refusingObject;
};

void PrintTo(const RefusedTypeCase& c, std::ostream* os) { *os << c.name; }

class RefusedTypeChangeTest : public LiveTableTest, public ::testing::WithParamInterface<RefusedTypeCase> {};

TEST_P(RefusedTypeChangeTest, IsAnErrorBeforeAnythingIsSent) {
  const RefusedTypeCase& c = GetParam();
  Start(true);
  auto table = OpenOrders();
  CKRField& field = *table->GetField(c.column);
  // Both values are copied before the call, since a setter might store the new type first and find
  // the conflict afterwards.
  const KRString typeBefore = field.GetSQLType();
  const long lengthBefore = field.GetSQLLength();
  server.ClearLog();
  // CatchMSSQL hands back the exception the call throws, so the return value of the change plays
  // no part here.
  CKRMSSQLException e = CatchMSSQL([&] { c.change(field); });
  EXPECT_TRUE(kr::Contains(e.GetErrString(), c.refusingObject)) << kr::ToUtf8(e.GetErrString());
  EXPECT_TRUE(Sent().empty());
  // The column still shows what the server has.
  EXPECT_EQ(field.GetSQLType(), typeBefore);
  EXPECT_EQ(field.GetSQLLength(), lengthBefore);
}

// Code is NVARCHAR(20) inside UX_Orders_Code. Another type, a shorter length of 10 and the
// unlimited length -1 are refused, while growing to 40 goes through in ChangeBatchTest. The key
// columns refuse even the wider bigint in place of int.
INSTANTIATE_TEST_SUITE_P(
    MSSQLField, RefusedTypeChangeTest,
    ::testing::Values(RefusedTypeCase{"NewTypeOfAUniqueIndexColumn", 1,
                                      [](CKRField& f) { return f.SetSQLType(u"nchar", 20, 0, 0); },
                                      u"[UX_Orders_Code]"},
                      RefusedTypeCase{"ShorterUniqueIndexColumn", 1,
                                      [](CKRField& f) { return f.SetSQLLength(10, 0, 0); }, u"[UX_Orders_Code]"},
                      RefusedTypeCase{"UniqueIndexColumnOfUnlimitedLength", 1,
                                      [](CKRField& f) { return f.SetSQLLength(-1, 0, 0); }, u"[UX_Orders_Code]"},
                      RefusedTypeCase{"DescriptionWithANewTypeOfAnIndexColumn", 1,
                                      [](CKRField& f) {
                                        // The type alone changes, from nvarchar to varchar at the
                                        // same length of 20, and the way through SetFieldInfo must
                                        // refuse it just as SetSQLType does.
                                        CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(f.GetFieldInfo()));
                                        info.SetSQLType(u"varchar");
                                        return f.SetFieldInfo(&info, 0);
                                      },
                                      u"[UX_Orders_Code]"},
                      RefusedTypeCase{"NewTypeOfThePrimaryKeyColumn", 0,
                                      [](CKRField& f) { return f.SetSQLType(u"bigint", 0, 0, 0); }, u"[PK_Orders]"},
                      RefusedTypeCase{"NewTypeOfAForeignKeyColumn", 4,
                                      [](CKRField& f) { return f.SetSQLType(u"bigint", 0, 0, 0); },
                                      u"[FK_Orders_Customers]"}),
    [](const ::testing::TestParamInfo<RefusedTypeCase>& info) { return info.param.name; });

// Names the library makes up from other names: the server takes no name
// longer than 128 characters.
struct GeneratedNameCase {
  const char* name;
  // Makes the name from a long one of the given length (the table's or the
  // column's), on the started fixture.
  std::function<KRString(LiveTableTest&, const KRString&)> make;
  // What the made-up name begins with before the long one.
  const char16_t* beginning;
  // The name made from "Short".
  const char16_t* ofShort;
};

void PrintTo(const GeneratedNameCase& c, std::ostream* os) { *os << c.name; }

// The two name makers are public because the case list takes their addresses outside the class.
class GeneratedNameTest : public LiveTableTest, public ::testing::WithParamInterface<GeneratedNameCase> {
 public:
  // The default constraint a new default of the column Code gets when the
  // column is renamed at the same time.
  static KRString DefaultConstraintOf(LiveTableTest& test, const KRString& newColumnName) {
    // OpenOrders and Sent are protected in LiveTableTest, and C++ lets this class reach them only
    // through an object of its own type. The cast is valid because the test passes itself.
    auto table = static_cast<GeneratedNameTest&>(test).OpenOrders();
    CKRField& code = *table->GetField(1);
    CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(code.GetFieldInfo()));
    info.SetName(newColumnName);
    // The value itself is unimportant. Code has no default, so giving it one forces a new
    // constraint that needs a made-up name.
    info.SetDefault(KRString(u"('x')"), KRString());
    // The table is opened anew in each call, and the queries of that loading must not be searched
    // for the constraint.
    static_cast<GeneratedNameTest&>(test).server.ClearLog();
    code.SetFieldInfo(&info, 0);
    for (const KRString& t : static_cast<GeneratedNameTest&>(test).Sent()) {
      // Cuts out what stands between the bracket after ADD CONSTRAINT and the next closing
      // bracket. This works for the names used here, none of which contains a bracket.
      static constexpr KRStringView kMarker = u"ADD CONSTRAINT [";
      const size_t at = t.find(kMarker);
      if (at == KRString::npos) continue;
      const size_t from = at + kMarker.size();
      return t.substr(from, t.find(u']', from) - from);
    }
    // Reached when no constraint was added. The empty name then fails the length check of 128 in
    // the test.
    return {};
  }

  // Works on descriptions alone and sends nothing. Table and index are named and joined, and the
  // index then answers GetName with the table's name in front, as in Short_IX_Code.
  static KRString IndexNameOf(LiveTableTest&, const KRString& tableName) {
    CKRMSSQLDatabaseInfo database;
    auto* owner = new CKRMSSQLTableInfo();
    owner->SetName(tableName);
    database.AddTable(owner);
    auto* index = new CKRMSSQLIndexInfo();
    index->SetName(u"IX_Code");
    owner->AddIndex(index);
    // The name is returned by value, so it outlives the local database description.
    return index->GetName();
  }
};

TEST_P(GeneratedNameTest, FitsTheServersLimitAndStaysApartFromItsNeighbours) {
  const GeneratedNameCase& c = GetParam();
  Start(true);
  // With 130 characters the name is two over the limit even before a prefix is put in front of it.
  const KRString longName(130, u'n');
  const KRString made = c.make(*this, longName);
  EXPECT_EQ(made.size(), 128u) << kr::ToUtf8(made);
  // Checks the fixed beginning and the first four characters of the long name, and leaves open how
  // the shortened end is built.
  EXPECT_TRUE(kr::StartsWith(made, KRString(c.beginning) + u"nnnn")) << kr::ToUtf8(made);
  // The same name again gives the same result; one differing only at its
  // end, beyond the cut, another one.
  EXPECT_EQ(c.make(*this, longName), made);
  // 129 n and one m have the same length as the first name and differ in the last character alone.
  // A plain cut at 128 would give both the same name, and two objects would collide.
  EXPECT_NE(c.make(*this, KRString(129, u'n') + u"m"), made);
  // Names within the limit stay as they are.
  EXPECT_EQ(c.make(*this, u"Short"), c.ofShort);
}

// DF__sales__Orders__ takes 19 of the 128 characters, which leaves 109 for the part made from the
// column's name.
INSTANTIATE_TEST_SUITE_P(MSSQLField, GeneratedNameTest,
                         ::testing::Values(GeneratedNameCase{"DefaultConstraint",
                                                             &GeneratedNameTest::DefaultConstraintOf,
                                                             u"DF__sales__Orders__", u"DF__sales__Orders__Short"},
                                           GeneratedNameCase{"IndexPrefixedWithItsTable",
                                                             &GeneratedNameTest::IndexNameOf, u"", u"Short_IX_Code"}),
                         [](const ::testing::TestParamInfo<GeneratedNameCase>& info) { return info.param.name; });

TEST_F(MSSQLFieldTest, ChangesWithoutADefaultDoNotLookForTheConstraint) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // Note has a default constraint, so a needless lookup would show on this column. Neither a
  // longer nvarchar nor a rename requires the constraint to be unbound.
  table->GetField(2)->SetSQLLength(120, 0, 0);
  table->GetField(2)->SetFieldName(u"Remark", 0);
  for (const KRString& t : Sent()) EXPECT_FALSE(kr::Contains(t, u"sys.default_constraints")) << kr::ToUtf8(t);
}

TEST_F(MSSQLFieldTest, ADescriptionOfAnotherSystemIsRefusedBeforeAnythingIsSent) {
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  // This description derives from the SQL Server one and differs just in the system it reports, so
  // a check by C++ type would let it pass. The refusal has to go by GetDBType.
  struct OtherField : CKRMSSQLFieldInfo {
    DBTypes GetDBType() override { return DB_NONE; }
  } other;
  CKRMSSQLException e = CatchMSSQL([&] { table->GetField(1)->SetFieldInfo(&other, 0); });
  EXPECT_EQ(e.GetErrNumber(), KRERR_WRONG_DB_TYPE);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MSSQLFieldTest, ReloadAfterARenameReadsTheColumnUnderItsNewName) {
  Start(true);
  auto table = OpenOrders();
  // The fixture still reports the column as Code after the rename. A reload that asked for the old
  // name would not match this predicate and would miss the answer.
  server.OnMatch(
      [](const KRString& t) {
        return kr::StartsWith(t, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(t, u"COLUMN_NAME = N'OrderCode'");
      },
      ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                          u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                          u"increment_value"})
          .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"OrderCode"), Variant::Bstr(u"NO"), Variant::I4(20),
                Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                Variant::Null()}));
  // The old name is found in spite of its lower case. The last argument 1 asks for the column to
  // be read again, where most other cases pass 0.
  EXPECT_EQ(table->RenameField(u"code", u"OrderCode", 1), 1);
  EXPECT_EQ(table->GetField(1)->GetFieldName(), u"OrderCode");
}

// A date-time column read again on its own after a change, and the
// alteration the next change sends: the fractional seconds must survive.
struct ReloadedDateTimeCase {
  const char* name;
  const char16_t* type;
  // Scripted as DATETIME_PRECISION and therefore sent as a 16-bit I2.
  int precision;
  // What follows the column name in the ALTER COLUMN text; the test puts the common beginning in
  // front.
  KRString alteration;
};

void PrintTo(const ReloadedDateTimeCase& c, std::ostream* os) { *os << c.name; }

class ReloadedDateTimeTest : public LiveTableTest, public ::testing::WithParamInterface<ReloadedDateTimeCase> {};

TEST_P(ReloadedDateTimeTest, KeepsItsFractionalSeconds) {
  const ReloadedDateTimeCase& c = GetParam();
  Start(true);
  auto table = OpenOrders();
  // The bulk answer has Created as datetime2 with precision 3. This single-column answer sets type
  // and precision from the case, so one scripted column serves three types. It reports no default,
  // hence no constraint to take care of.
  server.OnMatch(
      [](const KRString& t) {
        return kr::StartsWith(t, u"SELECT infoColumn.DATA_TYPE") && kr::Contains(t, u"COLUMN_NAME = N'Created'");
      },
      ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH", u"COLUMN_DEFAULT",
                          u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION", u"is_identity", u"seed_value",
                          u"increment_value"})
          .Row({Variant::Bstr(c.type), Variant::Bstr(u"Created"), Variant::Bstr(u"YES"), Variant::Null(),
                Variant::Null(), Variant::Null(), Variant::Null(), Variant::I2(static_cast<int16_t>(c.precision)),
                Variant::Null(), Variant::Null(), Variant::Null()}));
  CKRField& created = *table->GetField(3);
  // Nothing to change, but the column is read again.
  EXPECT_EQ(created.SetNullable(1, 1), 1);
  // The value now has to come from the second reading: for DateTime2 it is 7, where the bulk
  // answer said 3.
  EXPECT_EQ(static_cast<CKRMSSQLFieldInfo*>(created.GetFieldInfo())->GetSQLPrec(), c.precision);
  // The reload has sent its own query, which must not count as part of the next change.
  server.ClearLog();
  // The alteration restates the whole type. Without the written precision the server would assume
  // 7, and a TIME(3) column would become TIME(7) through a mere change of nullability.
  EXPECT_EQ(created.SetNullable(0, 0), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{u" ALTER TABLE [sales].[Orders] ALTER COLUMN [Created] " + c.alteration});
}

// The 3 and 5 of the last two cases differ from the server's default of 7, so a lost precision
// would change those columns. For DateTime2 the text comparison still demands the written (7).
INSTANTIATE_TEST_SUITE_P(
    MSSQLField, ReloadedDateTimeTest,
    ::testing::Values(ReloadedDateTimeCase{"DateTime2", u"datetime2", 7, u"DATETIME2(7) NOT NULL; "},
                      ReloadedDateTimeCase{"Time", u"time", 3, u"TIME(3) NOT NULL; "},
                      ReloadedDateTimeCase{"DateTimeOffset", u"datetimeoffset", 5, u"DATETIMEOFFSET(5) NOT NULL; "}),
    [](const ::testing::TestParamInfo<ReloadedDateTimeCase>& info) { return info.param.name; });

// A field from the factory belongs to no table, and its getters must still answer with null or
// empty values. It goes back through FreeDBField, which takes the address of the pointer so that
// it can set it to null.
TEST_F(MSSQLFieldTest, FactoryHandsOutAnUnboundColumn) {
  CKRField* field = nullptr;
  ASSERT_EQ(GetDBField(&field), KR_S_OK);
  EXPECT_EQ(field->GetFieldName(), u"");
  EXPECT_EQ(field->GetTable(), nullptr);
  EXPECT_EQ(field->GetAttributeText(), u"");
  EXPECT_EQ(field->SetAttributeText(u"x"), 1);
  // The place -1 marks a field that is bound to no column; 0 would already mean the first one.
  EXPECT_EQ(static_cast<CKRMSSQLField*>(field)->GetPosition(), -1);
  EXPECT_EQ(FreeDBField(&field), KR_S_OK);
  EXPECT_EQ(field, nullptr);
}

}  // namespace
}  // namespace krtest
