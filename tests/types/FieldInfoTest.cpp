/*
 * Checks how a SQL Server column description turns a type name, length, precision, scale and
 * default into column definition text, and how it reads such defaults back. Columns come from
 * NewColumn and, where the server version matters, are added to a Schema, whose version steers
 * choices such as (MAX) against NTEXT. Defaults travel from the reported text through SetDefault
 * into a stored variant and out again through GetSQLTypeString, and the tests look at both ends.
 * Other tests cover conversion from foreign columns, verdicts, equality, copying and the factory
 * functions. The expected strings are compared exactly, trailing and doubled spaces included.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TypesTestSupport.h"
#include "frame/KRFactory.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"


namespace {

using typestest::Text;

// A database description with one table; columns added to it get both.
struct Schema {
  explicit Schema(KRString version) {
    database.SetVersion(std::move(version));
    table = new CKRMSSQLTableInfo();
    table->SetName(u"T");
    database.AddTable(table);
  }
  // Returns the pointer it was given, so creating and adding fit in one expression. After this
  // call the tests leave the column to the table, so it must not also sit in a unique_ptr.
  CKRMSSQLFieldInfo* Add(CKRMSSQLFieldInfo* field) {
    table->AddField(field);
    return field;
  }
  CKRMSSQLDatabaseInfo database;
  // Kept only to reach the table after it was handed to the database; nothing in this struct
  // deletes it.
  CKRMSSQLTableInfo* table;
};

// Builds a column named C that belongs to no table. The caller owns it until it is passed to
// Schema::Add.
CKRMSSQLFieldInfo* NewColumn(KRString type, int32_t length = 0, int32_t precision = 0, int32_t scale = 0) {
  auto* f = new CKRMSSQLFieldInfo();
  f->SetName(u"C");
  // The type goes in before the length, because a numeric type makes SetSQLLength store the
  // precision as well.
  f->SetSQLType(std::move(type));
  f->SetSQLLength(length);
  // Zero means "not given". Writing it would wipe the precision a numeric column has just taken
  // from its length: numeric with length 12 has precision 12.
  if (precision != 0) f->SetSQlPrec(precision);
  f->SetSQLScale(scale);
  return f;
}

TEST(FieldInfo, NewColumnHasSpecifiedState) {
  CKRMSSQLFieldInfo f;
  EXPECT_EQ(f.GetDBType(), MSSQL);
  EXPECT_EQ(f.GetNULLable(), 1);
  EXPECT_EQ(f.GetAutoIncrement(), 0);
  EXPECT_TRUE(f.GetDefault()->IsNull());
  EXPECT_EQ(f.GetSQLType(), u"");
  EXPECT_EQ(f.GetUnsigned(), 0);
  // The setter has no effect: a SQL Server column goes on reporting 0. The type values below
  // behave the same way and stay empty.
  f.SetUnsigned(1);
  EXPECT_EQ(f.GetUnsigned(), 0);
  EXPECT_EQ(f.GetSQLTypeValues(), u"");
  f.SetSQLTypeValues(u"x");
  EXPECT_EQ(f.GetSQLTypeValues(), u"");
  EXPECT_EQ(f.HaveValue(), 0);
  // Synonyms come back as they went in; integer is not turned into int.
  EXPECT_EQ(f.CorrectSQLSynonymous(u"integer"), u"integer");
}

TEST(FieldInfo, TypeStringsWithAndWithoutTableAndVersion) {
  struct Case {
    const char16_t* version;  // null: a column without table
    const char16_t* type;
    int32_t length, precision, scale;
    // Asks for the long form even where the length would fit: VARCHAR with 4000 becomes
    // VARCHAR(MAX).
    int longText;
    const char16_t* expected;
    // The length reported once the definition has been written. It can differ from the one set:
    // NVARCHAR 5000 becomes -1, the mark for MAX, on 2019, char 0 becomes 4000, and DECIMAL(10,2)
    // reports its precision, 10.
    int32_t sqlLengthAfter;
  };
  const Case cases[] = {
      {u"Microsoft SQL Server 2019", u"NVARCHAR", 5000, 0, 0, 0, u"NVARCHAR(MAX) NULL ", -1},
      // No (MAX) on SQL Server 2000, and NVARCHAR(5000) is refused there.
      {u"Microsoft SQL Server 2000 - 8.00", u"NVARCHAR", 5000, 0, 0, 0, u"NTEXT NULL ", 5000},
      {u"Microsoft SQL Server 2019", u"char", 0, 0, 0, 0, u"CHAR(4000) NULL ", 4000},
      {u"Microsoft SQL Server 2019", u"DECIMAL", 0, 10, 2, 0, u"DECIMAL(10,2) NULL ", 10},
      {nullptr, u"DECIMAL", 0, 10, 2, 0, u"DECIMAL(10,2) NULL ", 10},
      {nullptr, u"DECIMAL", 0, 0, 0, 0, u"DECIMAL NULL ", 0},
      {nullptr, u"varchar", 300, 0, 0, 0, u"VARCHAR(300) NULL ", 300},
      {u"Microsoft SQL Server 2019", u"varchar", 300, 0, 0, 0, u"VARCHAR(300) NULL ", 300},
      {u"Microsoft SQL Server 2019", u"VARCHAR", 4000, 0, 0, 1, u"VARCHAR(MAX) NULL ", -1},
      {u"Microsoft SQL Server 2019", u"VARBINARY", -1, 0, 0, 0, u"VARBINARY(MAX) NULL ", -1},
      {u"Microsoft SQL Server 2019", u"datetime2", 0, 3, 0, 0, u"DATETIME2(3) NULL ", 3},
      {u"Microsoft SQL Server 2019", u"ntext", 0, 0, 0, 0, u"NTEXT NULL ", 0},
      {u"Microsoft SQL Server 2019", u"int", 0, 0, 0, 0, u"INT NULL ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type) + " " + std::to_string(c.length));
    std::unique_ptr<Schema> schema;
    std::unique_ptr<CKRMSSQLFieldInfo> owned;
    CKRMSSQLFieldInfo* f = NewColumn(c.type, c.length, c.precision, c.scale);
    f->SetLongText(c.longText);
    // Exactly one owner per case: the table when there is a version, otherwise the unique_ptr.
    if (c.version) {
      schema = std::make_unique<Schema>(c.version);
      schema->Add(f);
    } else {
      owned.reset(f);
    }
    // The string is asked for first, since sqlLengthAfter describes the column after its
    // definition was written.
    EXPECT_EQ(f->GetSQLTypeString(), c.expected);
    EXPECT_EQ(f->GetSQLLength(), c.sqlLengthAfter);
  }
}

TEST(FieldInfo, NullabilityAndIdentityClauses) {
  std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(u"int"));
  f->SetNULLable(0);
  EXPECT_EQ(f->GetSQLTypeString(), u"INT NOT NULL ");
  // A non-zero value is stored as 1, so 5 reads back as 1.
  f->SetAutoIncrement(5);
  EXPECT_EQ(f->GetAutoIncrement(), 1);
  EXPECT_EQ(f->GetSQLTypeExtra(), u"IDENTITY(1,1)");
  EXPECT_EQ(f->HaveDefault(), 0);
  // The identity clause takes the place of NULL or NOT NULL. With start and step untouched the
  // text ends in a space; with 100 and -2 set, below, it does not.
  EXPECT_EQ(f->GetSQLTypeString(), u"INT IDENTITY(1,1) ");
  f->SetAutoIncrementStartValue(100);
  f->SetAutoIncrementStepValue(-2);
  EXPECT_EQ(f->GetSQLTypeString(), u"INT IDENTITY(100,-2)");
  f->SetDefault(u"((7))", u"");
  EXPECT_EQ(f->GetSQLTypeString(), u"INT IDENTITY(100,-2)");  // an identity column writes no default
  // Switching identity off brings back what it hid: NOT NULL from the start of the test and the
  // default 7 set while the column was still an identity. Neither setting is lost in between.
  f->SetAutoIncrement(0);
  EXPECT_EQ(f->GetSQLTypeExtra(), u"");
  EXPECT_EQ(f->GetSQLTypeString(), u"INT NOT NULL  DEFAULT 7");
}

TEST(FieldInfo, LengthScaleAndPrecisionAccessors) {
  std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(u"numeric"));
  f->SetSQLLength(12);  // a number keeps it as precision too
  EXPECT_EQ(f->GetSQLPrec(), 12);
  EXPECT_EQ(f->GetSQLLength(), 12);
  // A numeric column has a scale even while it is 0, whereas INT, further down, has one only while
  // the value is not zero.
  EXPECT_EQ(f->HaveScale(), 1);
  f->SetSQLScale(3);
  EXPECT_EQ(f->GetSQLScale(), 3);
  f->SetSQLType(u"INT");
  EXPECT_EQ(f->GetDataType(), DT_NUMBER);
  EXPECT_EQ(f->GetSQLScale(), 3);  // a non-zero scale counts
  f->SetSQLScale(0);
  EXPECT_EQ(f->HaveScale(), 0);
  f->SetSQLType(u"nvarchar");
  EXPECT_EQ(f->GetDataType(), DT_STRING);  // a changed type is classified afresh
  EXPECT_EQ(f->GetDataTypeCategories(), DTC_STRING);
  f->SetSQLLength(40);
  EXPECT_EQ(f->GetSQLLength(), 40);
  // For text the length is stored apart from the precision, so setting 40 leaves the 12 from the
  // numeric type untouched.
  EXPECT_EQ(f->GetSQLPrec(), 12);
  EXPECT_EQ(f->NeedLength(), 1);
  f->SetSQLType(u"image");
  // An image column takes no length and reports 0, although 40 was set just before the type
  // changed.
  EXPECT_EQ(f->GetSQLLength(), 0);
  EXPECT_EQ(f->NeedLength(), 0);
  EXPECT_EQ(CKRMSSQLFieldInfo::GetDataType(u"bit"), DT_BOOLEAN);
}

// Follows a default text into the stored variant. Outer parentheses, the N prefix and quotes come
// off, text is cut to the column length ('abcdef' in varchar(3) gives abc), and dates before 1753,
// where datetime begins, are raised to 1753-01-01.
TEST(FieldInfo, DefaultsAreNormalised) {
  struct Case {
    const char16_t* type;
    int32_t length;
    const char16_t* text;
    // True where no default remains: empty text, a date that cannot be read, or a default on an
    // image column. (N'') is different, as it is a real default holding an empty string.
    bool null;
    const char16_t* stored;
    CharSets charset;
  };
  const Case cases[] = {
      {u"int", 0, u"((0))", false, u"0", CS_UNICODE},
      {u"INT", 0, u"", true, u"", CS_ASCII},
      {u"bit", 0, u"((1))", false, u"1", CS_UNICODE},
      {u"nvarchar", 10, u"(N'')", false, u"", CS_UNICODE},
      {u"nvarchar", 10, u"(N'abc')", false, u"abc", CS_UNICODE},
      {u"varchar", 3, u"('abcdef')", false, u"abc", CS_UNICODE},
      {u"datetime", 0, u"0000-00-00", false, u"1753-01-01 00:00:00", CS_UNICODE},
      {u"datetime", 0, u"(CURRENT_TIMESTAMP)", false, u"getdate()", CS_UNICODE},
      {u"datetime", 0, u"yesterday", true, u"", CS_ASCII},
      {u"datetime", 0, u"('1700-01-01')", false, u"1753-01-01 00:00:00", CS_ASCII},
      {u"image", 0, u"(0x00)", true, u"", CS_ASCII},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type) + " " + kr::ToUtf8(c.text));
    std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(c.type, c.length));
    f->SetDefault(c.text, u"ignored");
    CKRVariant* d = f->GetDefault();
    EXPECT_EQ(d->IsNull(), c.null);
    // Holds for null defaults too: the variant still carries the data type of the column.
    EXPECT_EQ(d->GetType(), f->GetDataType());
    EXPECT_EQ(d->GetCharSet(), c.charset);
    // The stored text of a null default is not compared, so those cases leave it empty.
    if (!c.null) {
      EXPECT_EQ(Text(d), c.stored);
    }
  }
}

TEST(FieldInfo, DefaultFromValue) {
  std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(u"nvarchar", 20));
  CKRVariant v;
  // A variant holding server notation is parsed like a string: the wrapping goes and the doubled
  // quote becomes one, giving x'y.
  v.SetText(u"(N'x''y')", DT_STRING);
  f->SetDefault(&v, u"");
  EXPECT_EQ(Text(f->GetDefault()), u"x'y");
  // A null pointer clears the default but keeps the string type on the variant. The cast selects
  // the variant overload.
  f->SetDefault(static_cast<CKRVariant*>(nullptr), u"");
  EXPECT_TRUE(f->GetDefault()->IsNull());
  EXPECT_EQ(f->GetDefault()->GetType(), DT_STRING);
  EXPECT_EQ(f->GetDefault()->GetCharSet(), CS_ASCII);
  f->SetDefault(u"'abc'", u"");
  // The argument is the very object being replaced, so SetDefault has to take the value out before
  // it resets its own variant.
  f->SetDefault(f->GetDefault(), u"");  // its own default handed back in
  EXPECT_EQ(Text(f->GetDefault()), u"abc");
}

TEST(FieldInfo, OtherSystemsFunctionsKeepTheirPlainTreatment) {
  struct Case {
    const char16_t* type;
    const char16_t* value;  // another system's default text
    const char16_t* written;
  };
  // now() and CURRENT_TIMESTAMP become getdate() in a date column, while uuid() in a text column
  // is written as a quoted literal and newid() stays a call. A date loses its dashes, and abc in
  // an int column leaves no DEFAULT clause at all.
  const Case cases[] = {
      {u"datetime", u"now()", u"DATETIME NULL  DEFAULT getdate()"},
      {u"datetime", u"CURRENT_TIMESTAMP", u"DATETIME NULL  DEFAULT getdate()"},
      {u"datetime", u"2001-02-03", u"DATETIME NULL  DEFAULT '20010203'"},
      {u"nvarchar", u"uuid()", u"NVARCHAR(MAX) NULL  DEFAULT N'uuid()'"},
      {u"nvarchar", u"newid()", u"NVARCHAR(MAX) NULL  DEFAULT newid()"},
      {u"nvarchar", u"plain text", u"NVARCHAR(MAX) NULL  DEFAULT N'plain text'"},
      {u"int", u"42", u"INT NULL  DEFAULT 42"},
      {u"int", u"abc", u"INT NULL "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.value));
    typestest::SourceField source(u"custom_text", 0);
    // Puts the text into the variant as it is, without the parsing that SetDefault does; the
    // target column has to interpret it.
    source.GetDefault()->SetText(c.value, DT_STRING);
    std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(c.type));
    f->SetDefault(source.GetDefault(), u"");
    EXPECT_EQ(f->GetSQLTypeString(), c.written);
  }
}

// A default as the server reports it, written into a column definition and
// reported back the way the server does (the DEFAULT text in parentheses),
// reads back as the same default.
TEST(FieldInfo, ServerDefaultsSurviveARoundTrip) {
  struct Case {
    const char16_t* type;
    int32_t length;
    const char16_t* reported;
    const char16_t* written;  // the column definition
  };
  // Quoting decides the meaning: (N'getdate()') is text and stays quoted, (getdate()) is a call.
  // Parentheses come off only when they wrap a single term: ((0)) gives 0, but ((1)+(2)) stays
  // whole, because cutting at both ends would leave 1)+(2.
  const Case cases[] = {
      {u"nvarchar", 20, u"(N'abc')", u"NVARCHAR(20) NULL  DEFAULT N'abc'"},
      {u"nvarchar", 20, u"(N'It''s')", u"NVARCHAR(20) NULL  DEFAULT N'It''s'"},
      {u"nvarchar", 20, u"(N'')", u"NVARCHAR(20) NULL  DEFAULT N''"},
      {u"varchar", 20, u"('abc')", u"VARCHAR(20) NULL  DEFAULT 'abc'"},
      {u"nvarchar", -1, u"(N'long text')", u"NVARCHAR(MAX) NULL  DEFAULT N'long text'"},
      {u"nvarchar", 20, u"(N'getdate()')", u"NVARCHAR(20) NULL  DEFAULT N'getdate()'"},
      {u"nvarchar", 20, u"(N'CURRENT_USER')", u"NVARCHAR(20) NULL  DEFAULT N'CURRENT_USER'"},
      {u"nvarchar", 50, u"(CURRENT_USER)", u"NVARCHAR(50) NULL  DEFAULT CURRENT_USER"},
      {u"nvarchar", 50, u"(suser_sname())", u"NVARCHAR(50) NULL  DEFAULT suser_sname()"},
      {u"char", 36, u"(newid())", u"CHAR(36) NULL  DEFAULT newid()"},
      {u"varchar", 10, u"(CONVERT([varchar](10),getdate(),(120)))",
       u"VARCHAR(10) NULL  DEFAULT CONVERT([varchar](10),getdate(),(120))"},
      {u"int", 0, u"((0))", u"INT NULL  DEFAULT 0"},
      {u"int", 0, u"((-5))", u"INT NULL  DEFAULT -5"},
      {u"decimal", 0, u"((1.25))", u"DECIMAL NULL  DEFAULT 1.25"},
      {u"int", 0, u"(NEXT VALUE FOR [dbo].[Seq])", u"INT NULL  DEFAULT NEXT VALUE FOR [dbo].[Seq]"},
      {u"datetime", 0, u"(getdate())", u"DATETIME NULL  DEFAULT getdate()"},
      {u"datetime2", 0, u"(sysdatetime())", u"DATETIME2(0) NULL  DEFAULT sysdatetime()"},
      {u"datetime", 0, u"('2020-01-02T03:04:05')", u"DATETIME NULL  DEFAULT '2020-01-02T03:04:05'"},
      // Defaults of several terms stay expressions.
      {u"int", 0, u"((1)+(2))", u"INT NULL  DEFAULT ((1)+(2))"},
      {u"int", 0, u"((-1)*(3))", u"INT NULL  DEFAULT ((-1)*(3))"},
      {u"datetime", 0, u"(getdate()+(1))", u"DATETIME NULL  DEFAULT (getdate()+(1))"},
      {u"nvarchar", 20, u"(N'a'+N'b')", u"NVARCHAR(20) NULL  DEFAULT (N'a'+N'b')"},
      {u"varchar", 20, u"('a'+CONVERT([varchar](4),datepart(year,getdate())))",
       u"VARCHAR(20) NULL  DEFAULT ('a'+CONVERT([varchar](4),datepart(year,getdate())))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.reported));
    Schema schema(u"Microsoft SQL Server 2019");
    CKRMSSQLFieldInfo* first = schema.Add(NewColumn(c.type, c.length));
    first->SetDefault(c.reported, u"");
    const KRString written = first->GetSQLTypeString();
    EXPECT_EQ(written, c.written);

    const size_t at = written.find(u" DEFAULT ");
    // Has to stop the test: npos plus 9 wraps around to 8, and substr would then cut from an
    // unrelated place.
    ASSERT_NE(at, KRString::npos);
    // The searched text is nine characters long, so at + 9 is where the default begins. INT NULL
    // DEFAULT 0 has the match at 9 and the value at 18, which gives (0) as the next reported text.
    const KRString reportedAgain = u"(" + written.substr(at + 9) + u")";
    CKRMSSQLFieldInfo* second = schema.Add(NewColumn(c.type, c.length));
    second->SetDefault(reportedAgain, u"");
    // Both ends are compared: the stored value here, the written definition on the next line.
    EXPECT_EQ(Text(second->GetDefault()), Text(first->GetDefault()));
    EXPECT_EQ(second->GetSQLTypeString(), written);
  }
}

// Here the variant is filled directly, so SetDefault never sees the text and the writer alone has
// to keep it to one literal, number or known expression.
TEST(FieldInfo, DefaultTextsNeverLeaveTheirClause) {
  struct Case {
    const char16_t* type;
    const char16_t* value;  // set straight into the default, as a host may
    DataTypes kind;
    const char16_t* written;
  };
  // Text that is no number is quoted in an int column, and 3,5 gets a decimal point. A quote
  // inside text is doubled. current_user counts as the keyword and is written in capitals, but
  // text that only begins like a call, such as getdate(); with more behind it, becomes a literal.
  const Case cases[] = {
      {u"int", u"1); DROP TABLE x; --", DT_NUMBER, u"INT NULL  DEFAULT '1); DROP TABLE x; --'"},
      {u"int", u"3,5", DT_NUMBER, u"INT NULL  DEFAULT 3.5"},
      {u"nvarchar", u"O'Brien", DT_STRING, u"NVARCHAR(MAX) NULL  DEFAULT N'O''Brien'"},
      {u"nvarchar", u"current_user", DT_STRING, u"NVARCHAR(MAX) NULL  DEFAULT CURRENT_USER"},
      {u"nvarchar", u"f()) DROP TABLE x --(", DT_STRING,
       u"NVARCHAR(MAX) NULL  DEFAULT N'f()) DROP TABLE x --('"},
      {u"nvarchar", u"getdate(); DROP TABLE x", DT_STRING,
       u"NVARCHAR(MAX) NULL  DEFAULT N'getdate(); DROP TABLE x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.value));
    std::unique_ptr<CKRMSSQLFieldInfo> f(NewColumn(c.type));
    f->GetDefault()->SetText(c.value, c.kind);
    EXPECT_EQ(f->GetSQLTypeString(), c.written);
  }
}

// The type mapping names the (MAX) types as SQL types of their own; their
// defaults take the literal of the base type, so Unicode text keeps its N.
TEST(FieldInfo, DefaultsOfMaxTypesTakeTheLiteralOfTheirBaseType) {
  // The reported default carries the N prefix in every case; whether it is written again depends
  // on the column type alone, so VARCHAR(MAX) drops it. The type name matches in lower case too.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"NVARCHAR(MAX)", u"NVARCHAR(MAX) NULL  DEFAULT N'\u00e9\u4e2d'"},
      {u"nvarchar(max)", u"NVARCHAR(MAX) NULL  DEFAULT N'\u00e9\u4e2d'"},
      {u"VARCHAR(MAX)", u"VARCHAR(MAX) NULL  DEFAULT '\u00e9\u4e2d'"},
  };
  for (const auto& [type, written] : cases) {
    SCOPED_TRACE(kr::ToUtf8(type));
    Schema schema(u"Microsoft SQL Server 2019");
    CKRMSSQLFieldInfo* f = schema.Add(NewColumn(type));
    f->SetDefault(u"(N'\u00e9\u4e2d')", u"");
    EXPECT_EQ(f->GetSQLTypeString(), written);
  }
}

TEST(FieldInfo, NamedConstructor) {
  CKRMSSQLFieldInfo f(u"  Price ", u"unused", u"identity(1,1)", u"((0))", 0);
  // The name is trimmed, while the source name keeps its blanks.
  EXPECT_EQ(f.GetName(), u"Price");
  EXPECT_EQ(f.GetSrcName(), u"  Price ");
  EXPECT_EQ(f.GetSQLTypeExtra(), u"IDENTITY(1,1)");
  EXPECT_EQ(f.GetNULLable(), 0);
  EXPECT_EQ(Text(f.GetDefault()), u"0");
  // With no source type text given, the column uses its own definition as the source type.
  EXPECT_EQ(f.GetSrcTypeString(), f.GetSQLTypeString());
}

TEST(FieldInfo, ConvertsColumnsOfOtherSystems) {
  struct Case {
    const char16_t* type;
    int32_t length;
    int isUnsigned;
    const char16_t* typeString;  // in a SQL Server 2019 table
  };
  // An unsigned int can reach 4294967295, beyond the 2147483647 of INT, hence BIGINT. A char of 20
  // becomes NVARCHAR(20), one of 5000 becomes NTEXT, and varchar 9000 exceeds the limit of 8000
  // and becomes VARCHAR(MAX). An unmapped type such as interval leaves the type name empty, so
  // only the NULL clause remains.
  const Case cases[] = {
      {u"int", 11, 1, u"BIGINT NULL "},
      {u"int", 11, 0, u"INT NULL "},
      {u"ENUM", 0, 0, u"NVARCHAR(255) NULL "},
      {u"char", 5000, 0, u"NTEXT NULL "},
      {u"CHAR", 20, 0, u"NVARCHAR(20) NULL "},
      {u"varchar", 9000, 0, u"VARCHAR(MAX) NULL "},
      {u"LONGBLOB", 0, 0, u"IMAGE NULL "},
      {u"double", 0, 0, u"FLOAT NULL "},
      {u"decimal", 12, 0, u"DECIMAL(12,2) NULL "},
      {u"interval", 0, 0, u" NULL "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.type));
    typestest::SourceField source(c.type, c.length, c.isUnsigned);
    source.SetName(u"Col");
    source.SetSrcName(u"col_src");
    // Set on every source, but it shows only where the target type writes a scale: decimal 12
    // gives DECIMAL(12,2), int stays INT.
    source.SetSQLScale(2);
    Schema schema(u"Microsoft SQL Server 2019");
    // The target joins the table before the conversion, so the 2019 version is within reach from
    // then on.
    CKRMSSQLFieldInfo* f = schema.Add(new CKRMSSQLFieldInfo());
    f->ConvertCustomStructure(&source);
    EXPECT_EQ(f->GetSQLTypeString(), c.typeString);
    // The ID is taken over from the source, along with both names.
    EXPECT_EQ(f->GetID(), source.GetID());
    EXPECT_EQ(f->GetName(), u"Col");
    EXPECT_EQ(f->GetSrcName(), u"col_src");
  }
}

TEST(FieldInfo, ConversionTakesIdentityNullabilityAndDefault) {
  typestest::SourceField source(u"varchar", 10);
  source.SetNULLable(0);
  source.SetSrcTypeString(u"varchar(10)");
  source.GetDefault()->SetText(u"abc", DT_STRING);
  // This target has no table, so conversion must also work without a server version.
  CKRMSSQLFieldInfo f;
  f.ConvertCustomStructure(&source);
  EXPECT_EQ(f.GetNULLable(), 0);
  EXPECT_EQ(f.GetSrcTypeString(), u"varchar(10)");
  EXPECT_EQ(Text(f.GetDefault()), u"abc");
  EXPECT_EQ(f.GetSQLLength(), 10);

  typestest::SourceField counter(u"bigint", 0);
  counter.SetAutoIncrement(1);
  CKRMSSQLFieldInfo g;
  g.ConvertCustomStructure(&counter);
  EXPECT_EQ(g.GetAutoIncrement(), 1);
  EXPECT_EQ(g.GetSQLTypeString(), u"BIGINT IDENTITY(1,1) ");
}

// A SQL Server column converted again (as a source of another conversion)
// keeps what its default means: a value stays a value, an expression an expression.
TEST(FieldInfo, ConvertedSqlServerColumnsKeepTheirDefaults) {
  struct Case {
    const char16_t* type;
    int32_t length;
    const char16_t* reported;
    const char16_t* written;
  };
  // The stored value must not be parsed a second time. ('''x''') holds 'x' with its quotes;
  // another pass would strip them and write 'x' instead of '''x'''. The N prefix goes because the
  // target is a varchar.
  const Case cases[] = {
      {u"varchar", 20, u"(N'getdate()')", u"VARCHAR(20) NULL  DEFAULT 'getdate()'"},
      {u"varchar", 20, u"('''x''')", u"VARCHAR(20) NULL  DEFAULT '''x'''"},
      {u"varchar", 10, u"(CONVERT([varchar](10),getdate(),(120)))",
       u"VARCHAR(10) NULL  DEFAULT CONVERT([varchar](10),getdate(),(120))"},
      {u"datetime", 0, u"(dateadd(day,(1),getdate()))", u"DATETIME NULL  DEFAULT dateadd(day,(1),getdate())"},
      {u"varchar", 20, u"('abc')", u"VARCHAR(20) NULL  DEFAULT 'abc'"},
      {u"int", 0, u"((5))", u"INT NULL  DEFAULT 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.reported));
    Schema schema(u"Microsoft SQL Server 2019");
    CKRMSSQLFieldInfo* source = schema.Add(NewColumn(c.type, c.length));
    source->SetDefault(c.reported, u"");
    CKRMSSQLFieldInfo* target = schema.Add(new CKRMSSQLFieldInfo());
    target->ConvertCustomStructure(source);
    EXPECT_EQ(target->GetSQLTypeString(), c.written);
  }
}

TEST(FieldInfo, Verdicts) {
  Schema schema(u"Microsoft SQL Server 2019");
  // Each of these characters makes a name invalid, so Bad$Name is refused for its dollar sign.
  schema.database.SetGarbageSymbols(u"$%");
  CKRMSSQLFieldInfo* f = schema.Add(NewColumn(u"int"));
  f->SetName(u"Bad$Name");
  EXPECT_EQ(f->GetCorrect(), TE_INVALID_NAME);
  f->SetName(u"Id");
  EXPECT_EQ(f->GetCorrect(), TE_OK);

  f->SetAutoIncrement(1);
  // An identity column needs an index that contains it and is selected; the steps below supply the
  // index, deselect it and select it again.
  EXPECT_EQ(f->GetCorrect(), TE_AUTOINCREMENT_NOT_INDEXED);
  auto* index = new typestest::TestIndex();
  // The index refers to the column by its ID, not by pointer or name.
  index->AddIndexField(new typestest::TestIndexField(f->GetID()));
  schema.table->AddIndex(index);
  EXPECT_EQ(f->GetCorrect(), TE_OK);
  index->SetSelected(0);
  EXPECT_EQ(f->GetCorrect(), TE_AUTOINCREMENT_NOT_INDEXED);
  index->SetSelected(1);
  f->SetAutoIncrement(0);

  CKRMSSQLFieldInfo* required = schema.Add(NewColumn(u"int"));
  required->SetName(u"Qty");
  required->SetNULLable(0);
  required->SetSelected(0);
  // A NOT NULL column left out of the selection would get no value, which is an error until a
  // default can supply one.
  EXPECT_EQ(required->GetCorrect(), TE_REQUIRED_COLUMN_NOT_SELECTED);
  required->SetDefault(u"((1))", u"");
  EXPECT_EQ(required->GetCorrect(), TE_OK);

  // A verdict set from outside is returned when the column's own checks find nothing; the value
  // -5, which is no valid verdict, reads back as TE_OK.
  f->SetCorrect(TE_MAP_NARROWER);
  EXPECT_EQ(f->GetCorrect(), TE_MAP_NARROWER);
  f->SetCorrect(static_cast<KRTypeErrors>(-5));
  EXPECT_EQ(f->GetCorrect(), TE_OK);
}

TEST(FieldInfo, Equality) {
  // Gives a fresh, identical column on each call, so b can be reset and differ from a in one
  // respect at a time.
  auto make = [] {
    auto* f = NewColumn(u"nvarchar", 20);
    f->SetDefault(u"(N'a')", u"");
    return std::unique_ptr<CKRMSSQLFieldInfo>(f);
  };
  auto a = make();
  auto b = make();
  EXPECT_TRUE(*a == *b);
  b->SetSQLType(u"NVARCHAR");
  // Type names compare without regard to case, as do the type modifiers below. Column names do
  // not: c and C differ.
  EXPECT_TRUE(*a == *b);
  b->SetSQLLength(21);
  EXPECT_TRUE(*a != *b);
  b = make();
  b->SetName(u"c");
  EXPECT_FALSE(*a == *b);
  b = make();
  b->SetDefault(u"(N'b')", u"");
  EXPECT_FALSE(*a == *b);
  b = make();
  b->SetSQLTypeModifiers(u"X");
  a->SetSQLTypeModifiers(u"x");
  EXPECT_TRUE(*a == *b);
  b->SetNULLable(0);
  EXPECT_FALSE(*a == *b);
  typestest::SourceField other(u"nvarchar", 20);
  other.SetName(u"C");
  // A column of another class is not equal, even with the same type, length and name.
  EXPECT_FALSE(a->operator==(other));
}

TEST(FieldInfo, CopiesCloneAndAssignment) {
  Schema schema(u"Microsoft SQL Server 2019");
  CKRMSSQLFieldInfo* f = schema.Add(NewColumn(u"varchar", 30));
  f->SetSQLTypeModifiers(u"mod");
  f->SetSrcTypeString(u"src");
  f->SetAutoIncrementStartValue(3);
  f->SetLongText(1);
  f->SetDefault(u"('v')", u"");
  // Attaches two extra bytes to the default, to show that copying the column carries them along
  // with the value.
  f->GetDefault()->SetExtra(reinterpret_cast<const unsigned char*>("xy"), 2);

  CKRMSSQLFieldInfo copy(*f);
  // A copy belongs to no table, even though its source does, and keeps the ID. Clone behaves the
  // same way, while assignment further down takes over the table pointer as well.
  EXPECT_EQ(copy.GetTableInfo(), nullptr);
  EXPECT_EQ(copy.GetID(), f->GetID());
  EXPECT_EQ(copy.GetSQLTypeModifiers(), u"mod");
  EXPECT_EQ(copy.GetSrcTypeString(), u"src");
  EXPECT_EQ(copy.GetAutoIncrementStartValue(), 3);
  EXPECT_EQ(copy.GetLongText(), 1);
  EXPECT_EQ(copy.GetSQLLength(), 30);
  EXPECT_TRUE(*copy.GetDefault() == *f->GetDefault());
  uint32_t extra = 0;
  copy.GetDefault()->GetExtra(&extra);
  EXPECT_EQ(extra, 2u);

  // Clone returns a base class pointer that the caller must delete.
  std::unique_ptr<CKRObjectInfo> clone(f->Clone(0));
  auto* cloned = dynamic_cast<CKRMSSQLFieldInfo*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetTableInfo(), nullptr);
  // The clone has no table and f has one, so the table plays no part in equality.
  EXPECT_TRUE(*cloned == *f);

  CKRMSSQLFieldInfo assigned;
  assigned = *f;
  EXPECT_EQ(assigned.GetTableInfo(), schema.table);
  EXPECT_EQ(assigned.GetID(), f->GetID());
  EXPECT_EQ(assigned.GetName(), f->GetName());
  // Matches because the assigned column also refers to the table, and through it to the same
  // server version.
  EXPECT_EQ(assigned.GetSQLTypeString(), f->GetSQLTypeString());
}

TEST(FieldInfo, FactoryPair) {
  CKRFieldInfo* field = nullptr;
  ASSERT_EQ(GetDBFieldInfo(&field), KR_S_OK);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetDBType(), MSSQL);
  CKRFieldInfo* held = field;
  // The pointer must be null on entry. A second call fails and leaves the held object in place
  // instead of overwriting the only pointer to it.
  EXPECT_EQ(GetDBFieldInfo(&field), KR_E_FAIL);
  EXPECT_EQ(field, held);
  EXPECT_EQ(FreeDBFieldInfo(&field), KR_S_OK);
  // Freeing resets the caller's pointer, which is how the repeated call below can tell that
  // nothing is left and fail.
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(FreeDBFieldInfo(&field), KR_E_FAIL);
}

}  // namespace
