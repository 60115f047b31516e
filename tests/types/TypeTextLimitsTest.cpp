// Column type texts at and beyond the limits SQL Server sets: a text the
// server refuses would stop CREATE TABLE or ALTER COLUMN, so such columns are
// written as the nearest type that holds their values, or, where none does,
// flagged before any statement is built.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "TypesTestSupport.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"
#include "types/KRMSSQLTableInfo.h"
#include "types/KRMSSQLTypeRules.h"

namespace {

constexpr const char16_t* kServer2019 = u"Microsoft SQL Server 2019";
constexpr const char16_t* kServer2000 = u"Microsoft SQL Server 2000 - 8.00.2039";

struct LimitCase {
  const char* name;
  const char16_t* type;
  int32_t length, precision, scale;
  const char16_t* version;  // the owning database's Version text; null: a column without table
  const char16_t* text;     // GetSQLTypeString()
  KRTypeErrors verdict;     // GetCorrect()
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TypeTextLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TypeTextLimits, TextTheServerAccepts) {
  const LimitCase& c = GetParam();
  CKRMSSQLDatabaseInfo database;
  std::unique_ptr<CKRMSSQLFieldInfo> loose;
  auto* column = new CKRMSSQLFieldInfo();
  if (c.version != nullptr) {
    database.SetVersion(c.version);
    auto* table = new CKRMSSQLTableInfo();
    table->SetName(u"T");
    database.AddTable(table);
    table->AddField(column);
  } else {
    loose.reset(column);
  }
  column->SetName(u"C");
  column->SetSQLType(c.type);
  column->SetSQLLength(c.length);
  column->SetSQlPrec(c.precision);  // after the length, which a number or date takes as precision too
  column->SetSQLScale(c.scale);

  EXPECT_EQ(column->GetSQLTypeString(), c.text);
  EXPECT_EQ(column->GetSQLTypeString(), c.text) << "a second build";
  EXPECT_EQ(column->GetCorrect(), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, TypeTextLimits,
    ::testing::Values(
        // Fraction digits of the time types are 0 to 7; without a usable value
        // the bare type (7 digits, the most) is written.
        LimitCase{"datetime2_precision_minus_one", u"DATETIME2", -1, -1, 0, kServer2019, u"DATETIME2 NULL ", TE_OK},
        LimitCase{"datetime2_precision_eight", u"datetime2", 8, 8, 0, kServer2019, u"DATETIME2 NULL ", TE_OK},
        LimitCase{"datetimeoffset_precision_nine", u"DATETIMEOFFSET", 0, 9, 0, kServer2019,
                  u"DATETIMEOFFSET NULL ", TE_OK},
        LimitCase{"time_precision_minus_one", u"TIME", -1, -1, 0, kServer2019, u"TIME NULL ", TE_OK},
        LimitCase{"datetime2_character_length_left_over", u"DATETIME2", 50, 0, 0, kServer2019, u"DATETIME2 NULL ",
                  TE_OK},
        // CHAR holds 8000 bytes and NCHAR 4000 characters; longer ones are the
        // (MAX) forms, or TEXT and NTEXT where the server has no (MAX).
        LimitCase{"char_9000", u"CHAR", 9000, 0, 0, kServer2019, u"VARCHAR(MAX) NULL ", TE_OK},
        LimitCase{"char_9000_on_2000", u"char", 9000, 0, 0, kServer2000, u"TEXT NULL ", TE_OK},
        LimitCase{"char_9000_without_table", u"CHAR", 9000, 0, 0, nullptr, u"VARCHAR(MAX) NULL ", TE_OK},
        LimitCase{"nchar_5000", u"NCHAR", 5000, 0, 0, kServer2019, u"NVARCHAR(MAX) NULL ", TE_OK},
        LimitCase{"nchar_4001_on_2000", u"NCHAR", 4001, 0, 0, kServer2000, u"NTEXT NULL ", TE_OK},
        // A 2000-generation server has no (MAX): the long types instead.
        LimitCase{"varchar_9000_on_2000", u"VARCHAR", 9000, 0, 0, kServer2000, u"TEXT NULL ", TE_OK},
        LimitCase{"varchar_max_on_2000", u"VARCHAR", -1, 0, 0, kServer2000, u"TEXT NULL ", TE_OK},
        LimitCase{"nvarchar_5000_on_2000", u"NVARCHAR", 5000, 0, 0, kServer2000, u"NTEXT NULL ", TE_OK},
        LimitCase{"nvarchar_max_on_2000", u"nvarchar", -1, 0, 0, kServer2000, u"NTEXT NULL ", TE_OK},
        LimitCase{"varbinary_9000_on_2000", u"VARBINARY", 9000, 0, 0, kServer2000, u"IMAGE NULL ", TE_OK},
        LimitCase{"varbinary_max_on_2000", u"VARBINARY", -1, 0, 0, kServer2000, u"IMAGE NULL ", TE_OK},
        // DECIMAL holds 38 digits. A scale above the precision or below 0 is
        // widened to hold the same values; beyond 38 digits nothing holds
        // them: 38 digits keep the scale (a value too large fails loudly
        // instead of being rounded) and the column is judged narrower.
        LimitCase{"decimal_scale_over_precision", u"DECIMAL", 5, 5, 7, kServer2019, u"DECIMAL(7,7) NULL ", TE_OK},
        LimitCase{"numeric_negative_scale", u"NUMERIC", 5, 5, -2, kServer2019, u"NUMERIC(7,0) NULL ", TE_OK},
        LimitCase{"decimal_40_digits", u"DECIMAL", 40, 40, 2, kServer2019, u"DECIMAL(38,2) NULL ", TE_MAP_NARROWER},
        LimitCase{"numeric_65_30_without_table", u"NUMERIC", 65, 65, 30, nullptr, u"NUMERIC(38,30) NULL ",
                  TE_MAP_NARROWER},
        LimitCase{"decimal_50_digits_as_length", u"DECIMAL", 50, 0, 0, kServer2019, u"DECIMAL(38) NULL ",
                  TE_MAP_NARROWER}),
    [](const auto& info) { return std::string(info.param.name); });

// The free function also takes lengths no column has repaired yet.
TEST(TypeTextLimits, UnrepairedFixedLengths) {
  const KRString v2019 = kServer2019;
  struct Case {
    const char16_t* type;
    int32_t length;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"CHAR", 0, u"CHAR(4000)"},
      {u"NCHAR", -1, u"NCHAR(4000)"},
      {u"BINARY", 9000, u"BINARY(8000)"},
      {u"BINARY", 0, u"BINARY(8000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type) + " " + std::to_string(c.length));
    int32_t length = c.length;
    EXPECT_EQ(kr::BuildMSSQLTypeText(c.type, 1, length, 0, 0, 0, &v2019), c.text);
  }
}

// The road seen in a generated CREATE TABLE: a column mapped to DATETIME (no
// precision, length -1) and then to DATETIME2 was written DATETIME2(-1).
TEST(TypeTextLimits, DateTimeMappedTwice) {
  CKRMSSQLDatabaseInfo database;
  database.SetVersion(kServer2019);
  auto* table = new CKRMSSQLTableInfo();
  table->SetName(u"T");
  database.AddTable(table);
  auto* column = new typestest::MappedColumn();
  table->AddField(column);
  column->SetName(u"created");
  column->SetType(u"DATETIME");
  column->SetSourceKind(DT_DATETIME);
  column->SetSQLType(u"DATETIME");
  column->SetDefault(u"(getdate())", KRString());

  CKRMSSQLFieldTypeMapping mapping(kServer2019);
  mapping.BeginField(column);
  ASSERT_EQ(mapping.CreateType(u"DATETIME", u"DATETIME"), column);
  ASSERT_EQ(mapping.CreateType(u"DATETIME", u"DATETIME2"), column);
  mapping.CheckMapping();
  EXPECT_EQ(column->GetSQLTypeString(), u"DATETIME2 NULL  DEFAULT getdate()");
  EXPECT_EQ(column->GetCorrect(), TE_OK);
}

// The type map judges a DECIMAL by the digits the server will hold: 40 digits
// mapped to DECIMAL(40,2) are written as 38.
TEST(TypeTextLimits, DecimalBeyondTheServerIsNarrowerInTheMap) {
  CKRMSSQLFieldTypeMapping mapping(kServer2019);
  typestest::MappedColumn column;
  column.SetName(u"amount");
  column.SetType(u"DECIMAL");
  column.SetSourceKind(DT_NUMBER);
  column.SetLength(40);
  column.SetScale(2);
  column.SetSQLType(u"DECIMAL");
  column.SetSQLLength(40);
  column.SetSQLScale(2);
  mapping.BeginField(&column);
  ASSERT_EQ(mapping.CreateType(u"DECIMAL", u"DECIMAL"), &column);
  mapping.UpdateLength(u"40");
  mapping.UpdateScale(u"2");
  EXPECT_EQ(column.CKRObjectInfo::GetCorrect(), TE_MAP_NARROWER);
  // What the server holds, chosen by the user, is as narrow, and said so.
  mapping.UpdateLength(u"38");
  EXPECT_EQ(column.CKRObjectInfo::GetCorrect(), TE_MAP_NARROWER);
  EXPECT_EQ(column.GetSQLTypeString(), u"DECIMAL(38,2) NULL ");
}

}  // namespace
