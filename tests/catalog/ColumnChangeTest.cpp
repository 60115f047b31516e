/*
 * Opens an orders table against a scripted server and compares the SQL that column and table
 * changes send with the expected text. Answers are registered through server.On before OpenOrders,
 * and where statements are compared the log is cleared after it, so that Sent() holds what the
 * change itself produced. Identity columns are checked in both directions: written into an ALTER
 * TABLE and read back from a column result set. The describing tests copy a field's description,
 * alter the copy and hand it back, which sends the difference or nothing at all.
 */
#include <gtest/gtest.h>

#include "catalog/LiveTableFixture.h"
#include "types/KRMSSQLFieldInfo.h"

// Columns added to and changed on a live table: an added identity as the
// server takes it, a described column's scale, and the table's rename in
// its own schema.

namespace krtest {
namespace {

struct IdentityCase {
  const char* name;
  const char16_t* type;
  int nullable;
  bool viaFlagOnly;  // the extra text left as SetAutoIncrement makes it
  // A start and step of 0 and 0 come out as IDENTITY(1,1), as the first case shows.
  int64_t start, step;
  const char16_t* statement;
};

// GoogleTest finds this overload through the argument's namespace, so a failure shows the case's
// name instead of the bytes of the struct.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class AddedIdentityTest : public LiveTableTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(AddedIdentityTest, IsNotNullWithItsStartAndStep) {
  const IdentityCase& c = GetParam();
  Start(true);
  auto table = OpenOrders();
  server.ClearLog();
  CKRMSSQLFieldInfo column;
  column.SetName(u"Seq");
  column.SetSQLType(c.type);
  // Even with the nullable flag set to 1 the statement must read NOT NULL, since SQL Server takes
  // no nullable identity column.
  column.SetNULLable(c.nullable);
  column.SetAutoIncrement(1);
  // Emptying the extra text checks that the IDENTITY clause does not depend on it. With the flag's
  // own text kept, the clause must still appear once, with the given numbers.
  if (!c.viaFlagOnly) column.SetSQLTypeExtra(KRString());
  column.SetIdentity(c.start, c.step);
  EXPECT_EQ(table->AddFieldEx(&column, 0), 1);
  EXPECT_EQ(Sent(), std::vector<KRString>{c.statement});
}

INSTANTIATE_TEST_SUITE_P(
    ColumnChange, AddedIdentityTest,
    ::testing::Values(
        IdentityCase{"NullableBecomesNotNull", u"int", 1, false, 0, 0,
                     u"ALTER TABLE [sales].[Orders] ADD [Seq] int NOT NULL  IDENTITY(1,1)"},
        IdentityCase{"StartAndStepBesideTheFlagsOwnText", u"int", 0, true, 100, 5,
                     u"ALTER TABLE [sales].[Orders] ADD [Seq] int NOT NULL  IDENTITY(100,5)"},
        IdentityCase{"SixtyFourBitSeed", u"bigint", 1, true, 5000000000, 10000000000,
                     u"ALTER TABLE [sales].[Orders] ADD [Seq] bigint NOT NULL  IDENTITY(5000000000,10000000000)"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// The seed 5000000000 is larger than 2^32, so narrowing it to 32 bits anywhere between the result
// set and the description would turn it into 705032704.
TEST_F(LiveTableTest, ABigIntIdentityIsReadWithItsWholeSeed) {
  Start(true);
  const KRString columns = kColumns2005;
  server.On(columns, ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                         u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE",
                                         u"DATETIME_PRECISION", u"is_identity", u"seed_value", u"increment_value"})
                         .Row({Variant::Bstr(u"bigint"), Variant::Bstr(u"Id"), Variant::Bstr(u"NO"), Variant::Null(),
                               Variant::Null(), Variant::UI1(19), Variant::I4(0), Variant::Null(), Variant::Bool(true),
                               Variant::I8(5000000000), Variant::I8(3)}));
  auto table = OpenOrders();
  auto* id = static_cast<CKRMSSQLFieldInfo*>(table->GetField(0)->GetFieldInfo());
  EXPECT_EQ(id->GetIdentityStart(), 5000000000);
  EXPECT_EQ(id->GetIdentityStep(), 3);
  EXPECT_TRUE(kr::Contains(id->GetSQLTypeString(), u"IDENTITY(5000000000,3)")) << kr::ToUtf8(id->GetSQLTypeString());
}

// A whole description given to a column: its precision and scale count.
struct DescribedCase {
  const char* name;
  int column;
  const char16_t* type;
  int32_t precision, scale;
  std::vector<KRString> sent;
};

void PrintTo(const DescribedCase& c, std::ostream* os) { *os << c.name; }

class DescribedColumnTest : public LiveTableTest, public ::testing::WithParamInterface<DescribedCase> {};

TEST_P(DescribedColumnTest, KeepsTheScale) {
  const DescribedCase& c = GetParam();
  Start(true);
  // The two rows, Amount as decimal(10,2) and Note as nvarchar(100), become fields 0 and 1, which
  // the cases address by index.
  server.On(kColumns2005,
            ResultSet::Columns({u"DATA_TYPE", u"COLUMN_NAME", u"IS_NULLABLE", u"CHARACTER_MAXIMUM_LENGTH",
                                u"COLUMN_DEFAULT", u"NUMERIC_PRECISION", u"NUMERIC_SCALE", u"DATETIME_PRECISION",
                                u"is_identity", u"seed_value", u"increment_value"})
                .Row({Variant::Bstr(u"decimal"), Variant::Bstr(u"Amount"), Variant::Bstr(u"YES"), Variant::Null(),
                      Variant::Null(), Variant::UI1(10), Variant::I4(2), Variant::Null(), Variant::Null(),
                      Variant::Null(), Variant::Null()})
                .Row({Variant::Bstr(u"nvarchar"), Variant::Bstr(u"Note"), Variant::Bstr(u"YES"), Variant::I4(100),
                      Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                      Variant::Null(), Variant::Null()}));
  auto table = OpenOrders();
  server.ClearLog();
  CKRField* field = table->GetField(c.column);
  // Working on a copy leaves the field's own description as the server gave it, so that
  // SetFieldInfo has something to compare with: (10,2) against (10,2) sends nothing.
  CKRMSSQLFieldInfo info(*static_cast<CKRMSSQLFieldInfo*>(field->GetFieldInfo()));
  info.SetSQLType(c.type);
  // Note arrives with length 100, which has no meaning for a decimal; precision and scale give its
  // size.
  info.SetSQLLength(0);
  info.SetSQlPrec(c.precision);
  info.SetSQLScale(c.scale);
  EXPECT_EQ(field->SetFieldInfo(&info, 0), 1);
  // The lookup of default constraints is a query, not a change, and is left out of the comparison.
  std::vector<KRString> sent;
  for (const KRString& t : Sent())
    if (!kr::Contains(t, u"sys.default_constraints")) sent.push_back(t);
  EXPECT_EQ(sent, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    ColumnChange, DescribedColumnTest,
    ::testing::Values(
        DescribedCase{"TextBecomesDecimalWithItsFractions", 1, u"decimal", 12, 4,
                      // The description holds no default: the one the server has goes.
                      {u"SET XACT_ABORT ON; BEGIN TRAN; ALTER TABLE [sales].[Orders]\tDROP CONSTRAINT "
                       u"[DF_Orders_Note];  ALTER TABLE [sales].[Orders] ALTER COLUMN [Note] DECIMAL(12,4) NULL; "
                       u"COMMIT TRAN; "}},
        DescribedCase{"DecimalGainsFractionDigits", 0, u"decimal", 10, 4,
                      {u" ALTER TABLE [sales].[Orders] ALTER COLUMN [Amount] DECIMAL(10,4) NULL; "}},
        DescribedCase{"TheSameDecimalSendsNothing", 0, u"decimal", 10, 2, {}}),
    [](const ::testing::TestParamInfo<DescribedCase>& info) { return info.param.name; });

TEST_F(LiveTableTest, RenamingTheTableRenamesItInItsOwnSchema) {
  Start(true);
  // The catalog works in dbo; the table lies in sales.
  connection->GetDatabaseConnectionInfo()->SetSchema(u"dbo");
  // Create comes after SetSchema so that the catalog starts from dbo. A rename built from that
  // schema instead of the table's own would address [dbo].[Orders].
  catalog->Create(connection.get());
  auto table = OpenOrders();
  server.ClearLog();
  EXPECT_EQ(table->SetTableName(u"Orders2"), 1);
  const std::vector<KRString> sent = Sent();
  ASSERT_FALSE(sent.empty());
  // sp_rename takes the old name qualified and the new one bare: a schema put into the second
  // argument would become part of the table's name.
  EXPECT_EQ(sent[0], u"exec sp_rename N'[sales].[Orders]' , N'Orders2'");
  EXPECT_EQ(table->GetTableName(), u"Orders2");
  EXPECT_EQ(table->GetSchema(), u"sales");
}

}  // namespace
}  // namespace krtest
