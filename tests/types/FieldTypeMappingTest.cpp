/*
 * Checks the map of SQL Server types that can be chosen for a column, and the verdicts on each
 * choice. BeginField makes a column current and keeps a copy of its first state, CreateType
 * applies a chosen type to the current column, and UpdateLength or CheckMapping then compares the
 * column with the saved copy. The verdict is stored in the column and read with GetCorrect.
 * CreateType needs a current column, so BeginField has to come first. The mapping works on the
 * caller's column itself, so changes are visible there at once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TypesTestSupport.h"
#include "frame/KRFactory.h"
#include "types/KRMSSQLFieldTypeMapping.h"

namespace {

using typestest::MappedColumn;

// Keeps the order of the entries, so comparing the result with a list checks the order as well as
// the content.
KRStringList Names(const CKRFieldTypeEntryList& entries) {
  KRStringList names;
  for (CKRFieldTypeEntry* e : entries) names.push_back(e->GetName());
  return names;
}

bool Offers(const CKRFieldTypeEntryList& entries, KRStringView name) {
  for (CKRFieldTypeEntry* e : entries)
    if (e->GetName() == name) return true;
  return false;
}

// A column as the host hands it to the mapping: its source type, kind and
// length recorded, and its current SQL Server type.
std::unique_ptr<MappedColumn> Column(KRString sourceType, DataTypes kind, int32_t sourceLength, int autoIncrement = 0) {
  auto c = std::make_unique<MappedColumn>();
  c->SetName(u"Col");
  c->SetType(sourceType);
  c->SetSourceKind(kind);
  c->SetLength(sourceLength);
  // Source and current type start out equal, so any later verdict comes from a change made by the
  // test. The type precedes the length here because a number also stores its length as precision.
  c->SetSQLType(sourceType);
  c->SetSQLLength(sourceLength);
  c->SetAutoIncrement(autoIncrement);
  return c;
}

TEST(FieldTypeMapping, MapInOrderAndLookups) {
  CKRMSSQLFieldTypeMapping mapping(u"Microsoft SQL Server 2019");
  EXPECT_EQ(mapping.GetVersion(), u"Microsoft SQL Server 2019");
  // The map has 33 entries but 29 names, as the four separators are left out of the names. That
  // shifts the positions: TINYINT is entry 9 of the map and name 8.
  ASSERT_EQ(mapping.GetTypeMap().size(), 33u);
  KRStringList names = mapping.GetTypeNames();
  ASSERT_EQ(names.size(), 29u);
  EXPECT_EQ(names.front(), u"CHAR");
  EXPECT_EQ(names[3], u"VARCHAR(MAX)");
  EXPECT_EQ(names[8], u"TINYINT");
  EXPECT_EQ(names.back(), u"IMAGE");
  // The lookup ignores case, while the entry keeps its own upper-case spelling.
  CKRFieldTypeEntry* decimal = mapping.FindType(u"decimal");
  ASSERT_NE(decimal, nullptr);
  EXPECT_EQ(decimal->GetName(), u"DECIMAL");
  EXPECT_EQ(decimal->GetKind(), DT_NUMBER);
  EXPECT_EQ(decimal->GetSizeRank(), 9);
  EXPECT_EQ(decimal->GetDefaultLength(), 18);
  EXPECT_EQ(decimal->GetIdentity(), 1);
  EXPECT_EQ(mapping.FindType(u"GEOMETRY"), nullptr);
  mapping.SetVersion(u"Azure");
  EXPECT_EQ(mapping.GetVersion(), u"Azure");
  mapping.CreateMap();  // a rebuild replaces the map
  EXPECT_EQ(mapping.GetTypeMap().size(), 33u);
  mapping.Clear();  // the SQL Server form keeps its map
  EXPECT_EQ(mapping.GetTypeMap().size(), 33u);
}

// Every row of the map with all its values: hosts show the order and read the
// switches, and the verdicts depend on the ranks and lengths.
TEST(FieldTypeMapping, EveryEntryOfTheMap) {
  struct Row {
    const char16_t* name;
    DataTypes kind;
    int32_t rank, defaultLength, minLength, maxLength, identity, switch1, switch2;
  };
  // The rank orders types by capacity within a kind, so going from INT with 4 to SMALLINT with 2
  // counts as narrower. A length of -1 means that no such limit applies, whereas DATETIME2 accepts
  // 0 to 7. Identity is 1 for the integer types, DECIMAL and NUMERIC. The separators carry a kind
  // too, which places each of them in a group.
  const Row rows[] = {
      {u"CHAR", DT_STRING, 1, 800, 1, 8000, 0, 0, 1},
      {u"NCHAR", DT_STRING, 1, 800, 1, 4000, 0, 0, 1},
      {u"VARCHAR", DT_STRING, 1, 800, 1, 8000, 0, 0, 1},
      {u"VARCHAR(MAX)", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
      {u"NVARCHAR", DT_STRING, 1, 800, 1, 4000, 0, 0, 1},
      {u"NVARCHAR(MAX)", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
      {u"NTEXT", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
      {u"TEXT", DT_STRING, 2, -1, -1, -1, 0, 0, 1},
      {u"SEPARATOR", DT_STRING, 2, -1, -1, -1, 0, 0, 0},
      {u"TINYINT", DT_NUMBER, 1, -1, -1, -1, 1, 1, 1},
      {u"SMALLINT", DT_NUMBER, 2, -1, -1, -1, 1, 1, 1},
      {u"INT", DT_NUMBER, 4, -1, -1, -1, 1, 0, 1},
      {u"BIGINT", DT_NUMBER, 8, -1, -1, -1, 1, 0, 1},
      {u"FLOAT", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
      {u"REAL", DT_NUMBER, 4, -1, -1, -1, 0, 1, 1},
      {u"DECIMAL", DT_NUMBER, 9, 18, -1, -1, 1, 0, 1},
      {u"NUMERIC", DT_NUMBER, 17, 18, -1, -1, 1, 1, 1},
      {u"SEPARATOR", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
      {u"SMALLMONEY", DT_NUMBER, 4, -1, -1, -1, 0, 0, 1},
      {u"MONEY", DT_NUMBER, 8, -1, -1, -1, 0, 0, 1},
      {u"SEPARATOR", DT_NUMBER, 8, -1, -1, -1, 0, 1, 1},
      {u"SMALLDATETIME", DT_DATETIME, 4, -1, -1, -1, 0, 0, 1},
      {u"TIMESTAMP", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
      {u"DATETIME", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
      {u"DATETIME2", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
      {u"DATETIMEOFFSET", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
      {u"DATE", DT_DATETIME, 8, -1, -1, -1, 0, 0, 1},
      {u"TIME", DT_DATETIME, 8, 7, 0, 7, 0, 0, 1},
      {u"SEPARATOR", DT_DATETIME, 2, -1, -1, -1, 0, 0, 0},
      {u"BINARY", DT_BINARY, 9, -1, -1, -1, 0, 0, 1},
      {u"VARBINARY", DT_BINARY, 9, -1, -1, -1, 0, 0, 1},
      {u"SQL_VARIANT", DT_BINARY, 10, -1, -1, -1, 0, 0, 1},
      {u"IMAGE", DT_BINARY, 11, -1, -1, -1, 0, 0, 0},
  };
  CKRMSSQLFieldTypeMapping mapping(u"");
  const CKRFieldTypeEntryList& map = mapping.GetTypeMap();
  // Has to stop the test on a mismatch, because the loop runs over the size of the map and would
  // read past the end of rows if the map were longer.
  ASSERT_EQ(map.size(), sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < map.size(); ++i) {
    const Row& r = rows[i];
    const CKRFieldTypeEntry* e = map[i];
    SCOPED_TRACE(std::to_string(i) + " " + kr::ToUtf8(r.name));
    EXPECT_EQ(e->GetName(), r.name);
    EXPECT_EQ(e->GetKind(), r.kind);
    EXPECT_EQ(e->GetSizeRank(), r.rank);
    EXPECT_EQ(e->GetDefaultLength(), r.defaultLength);
    EXPECT_EQ(e->GetMinLength(), r.minLength);
    EXPECT_EQ(e->GetMaxLength(), r.maxLength);
    EXPECT_EQ(e->GetIdentity(), r.identity);
    EXPECT_EQ(e->GetSwitch1(), r.switch1);
    EXPECT_EQ(e->GetSwitch2(), r.switch2);
    EXPECT_EQ(e->IsSeparator(), KRString(r.name) == u"SEPARATOR");
  }
}

TEST(FieldTypeMapping, AlternativeAndSameKindTypes) {
  CKRMSSQLFieldTypeMapping mapping(u"");
  // The alternatives leave out the type asked about, while the same-kind list includes it. Both
  // omit the separator, and neither offers SMALLDATETIME or TIMESTAMP here although they are of
  // the same kind.
  EXPECT_EQ(Names(mapping.GetAlternativeTypes(u"datetime")),
            (KRStringList{u"DATETIME2", u"DATETIMEOFFSET", u"DATE", u"TIME"}));
  EXPECT_EQ(Names(mapping.GetSameKindTypes(u"DATETIME")),
            (KRStringList{u"DATETIME", u"DATETIME2", u"DATETIMEOFFSET", u"DATE", u"TIME"}));
  EXPECT_EQ(Names(mapping.GetAlternativeTypes(u"SQL_VARIANT")), (KRStringList{u"BINARY", u"VARBINARY"}));
  EXPECT_TRUE(mapping.GetAlternativeTypes(u"IMAGE").empty());
  EXPECT_TRUE(mapping.GetSameKindTypes(u"no such type").empty());
  // The number group has twelve entries in the map, and without its two separators ten remain.
  EXPECT_EQ(mapping.GetSameKindTypes(u"tinyint").size(), 10u);
}

TEST(FieldTypeMapping, TypesOfferedForAColumn) {
  CKRMSSQLFieldTypeMapping mapping(u"");
  auto date = Column(u"DATETIME", DT_DATETIME, 0);
  CKRFieldTypeEntryList offered = mapping.GetCompatibleTypes(date.get());
  // The date column is offered other date types and text, but no numbers. SMALLDATETIME and
  // TIMESTAMP are withheld although their kind matches.
  EXPECT_FALSE(Offers(offered, u"TIMESTAMP"));
  EXPECT_FALSE(Offers(offered, u"SMALLDATETIME"));
  EXPECT_FALSE(Offers(offered, u"INT"));
  EXPECT_TRUE(Offers(offered, u"DATETIME2"));
  EXPECT_TRUE(Offers(offered, u"NVARCHAR"));
  // Asking for the compatible types also makes the column the current one, so a caller must expect
  // the current field to change.
  EXPECT_EQ(mapping.GetCurrentField(), date.get());

  // An IMAGE column has nothing to change to, so both lists are empty. BLOB below is not in the
  // map itself and is offered the binary group by its kind, IMAGE included.
  auto image = Column(u"IMAGE", DT_BINARY, 0);
  EXPECT_TRUE(mapping.GetCompatibleTypes(image.get()).empty());
  EXPECT_TRUE(mapping.GetTypesForField(image.get()).empty());

  auto blob = Column(u"BLOB", DT_BINARY, 0);
  EXPECT_EQ(Names(mapping.GetCompatibleTypes(blob.get())),
            (KRStringList{u"BINARY", u"VARBINARY", u"SQL_VARIANT", u"IMAGE"}));

  auto number = Column(u"INT", DT_NUMBER, 0);
  offered = mapping.GetCompatibleTypes(number.get());
  EXPECT_FALSE(Offers(offered, u"DATETIME"));
  EXPECT_TRUE(Offers(offered, u"VARCHAR"));
  EXPECT_EQ(mapping.GetTypesForField(number.get()).size(), 12u);  // the number group with its two separators

  // A text column is offered the complete map, separators included, hence 33.
  auto text = Column(u"VARCHAR", DT_STRING, 10);
  EXPECT_EQ(mapping.GetCompatibleTypes(text.get()).size(), 33u);
}

TEST(FieldTypeMapping, SavedCopiesPerColumn) {
  CKRMSSQLFieldTypeMapping mapping(u"");
  auto column = Column(u"INT", DT_NUMBER, 0, 1);
  mapping.BeginField(column.get());
  EXPECT_EQ(mapping.GetCurrentID(), column->GetID());
  EXPECT_EQ(mapping.GetSavedFieldCount(), 1u);
  CKRFieldInfo* saved = mapping.GetCurrentSavedField();
  ASSERT_NE(saved, nullptr);
  // The saved field has to be a separate object. If it were the column itself, later changes would
  // alter the reference that verdicts are measured against.
  ASSERT_NE(saved, column.get());
  EXPECT_EQ(saved->GetSQLType(), u"INT");

  column->SetSQLType(u"MONEY");
  mapping.BeginField(column.get());  // the first copy stays
  EXPECT_EQ(mapping.GetSavedFieldCount(), 1u);
  EXPECT_EQ(mapping.GetCurrentSavedField(), saved);
  EXPECT_EQ(saved->GetSQLType(), u"INT");

  auto other = Column(u"VARCHAR", DT_STRING, 10);
  // SaveField stores a copy without switching to that column, in contrast to BeginField.
  mapping.SaveField(other.get());
  EXPECT_EQ(mapping.GetSavedFieldCount(), 2u);
  EXPECT_EQ(mapping.GetCurrentField(), column.get());

  // The lower-cased ID shows that saved copies are found without regard to case. The column stays
  // current after this, but its reference copy is gone.
  mapping.RemoveField(kr::ToLower(column->GetID()));
  EXPECT_EQ(mapping.GetSavedFieldCount(), 1u);
  EXPECT_EQ(mapping.GetCurrentSavedField(), nullptr);
  mapping.CheckMapping();  // nothing to compare with: no verdict, no fault
  EXPECT_EQ(column->GetCorrect(), TE_OK);
}

TEST(FieldTypeMapping, CreateTypeAppliesTheChoice) {
  CKRMSSQLFieldTypeMapping mapping(u"");
  auto column = Column(u"INT", DT_NUMBER, 0, 1);
  column->SetNULLable(0);
  EXPECT_EQ(mapping.CreateType(u"INT", u"BIGINT"), nullptr);  // no current column yet
  mapping.BeginField(column.get());
  EXPECT_EQ(mapping.CreateType(u"", u"BIGINT"), nullptr);
  EXPECT_EQ(mapping.CreateType(u"INT", u""), nullptr);

  // Choosing a type without identity support switches the identity off in the column, while the
  // saved copy still has it. CheckMapping sees that difference and reports TE_MAP_NO_IDENTITY.
  EXPECT_EQ(mapping.CreateType(u"INT", u"MONEY"), column.get());
  EXPECT_EQ(column->GetSQLType(), u"MONEY");
  EXPECT_EQ(column->GetAutoIncrement(), 0);  // MONEY cannot be an identity
  EXPECT_EQ(column->GetNULLable(), 0);
  mapping.CheckMapping();
  EXPECT_EQ(column->GetCorrect(), TE_MAP_NO_IDENTITY);

  // The identity is restored from the saved copy, not from the column, which lost it with MONEY.
  // Trying out an unsuitable type therefore does no lasting harm.
  EXPECT_EQ(mapping.CreateType(u"INT", u"BIGINT"), column.get());
  EXPECT_EQ(column->GetAutoIncrement(), 1);  // the saved copy's identity comes back
  mapping.CheckMapping();
  EXPECT_EQ(column->GetCorrect(), TE_OK);

  // A null result does not mean that nothing happened: the unknown type name has already been
  // written to the column.
  EXPECT_EQ(mapping.CreateType(u"INT", u"GEOMETRY"), nullptr);  // not in the map
  EXPECT_EQ(column->GetSQLType(), u"GEOMETRY");

  auto text = Column(u"NVARCHAR", DT_STRING, 100);
  mapping.BeginField(text.get());
  // The choice stores the length -1 from the map's NVARCHAR(MAX) row. It stays hidden while the
  // type takes no length and reappears once the type is plain NVARCHAR.
  ASSERT_EQ(mapping.CreateType(u"NVARCHAR", u"NVARCHAR(MAX)"), text.get());
  EXPECT_EQ(text->GetSQLLength(), 0);  // a type without length reports none
  EXPECT_EQ(text->GetSQLTypeString(), u"NVARCHAR(MAX) NULL ");
  text->SetSQLType(u"NVARCHAR");
  EXPECT_EQ(text->GetSQLLength(), -1);  // the length it was given

  auto decimal = Column(u"DECIMAL", DT_NUMBER, 10);
  decimal->SetSQLScale(2);
  mapping.BeginField(decimal.get());
  // FLOAT's row has -1 as default length, and for a number this lands in the precision, replacing
  // 10. The scale of 2 is reset to 0 at the same time.
  ASSERT_EQ(mapping.CreateType(u"DECIMAL", u"FLOAT"), decimal.get());
  EXPECT_EQ(decimal->GetSQLPrec(), -1);
  EXPECT_EQ(decimal->GetSQLScale(), 0);
  // Back to DECIMAL before a precision is typed in: no DECIMAL(-1,0).
  ASSERT_EQ(mapping.CreateType(u"DECIMAL", u"DECIMAL"), decimal.get());
  EXPECT_EQ(decimal->GetSQLTypeString(), u"DECIMAL NULL ");
}

TEST(FieldTypeMapping, VerdictsOfChosenTypes) {
  struct Case {
    const char16_t* source;
    DataTypes kind;
    int32_t sourceLength;
    int autoIncrement;
    const char16_t* target;
    const char16_t* length;  // for UpdateLength; null: left as CreateType leaves it
    KRTypeErrors verdict;
  };
  // INT to VARCHAR is accepted despite the different kind, whereas VARCHAR to INT is not. Combined
  // verdicts join two findings: DATETIME with identity to FLOAT changes the kind and loses the
  // identity, but to BIGINT just the kind changes. Equal types are judged by length, so VARCHAR
  // from 100 to 50 is narrower. MEDIUMINT is not in the map, so there is no rank to compare and
  // TINYINT passes.
  const Case cases[] = {
      {u"INT", DT_NUMBER, 0, 0, u"SMALLINT", nullptr, TE_MAP_NARROWER},
      {u"INT", DT_NUMBER, 0, 0, u"BIGINT", nullptr, TE_OK},
      {u"INT", DT_NUMBER, 0, 1, u"MONEY", nullptr, TE_MAP_NO_IDENTITY},
      {u"INT", DT_NUMBER, 0, 1, u"DECIMAL", u"18", TE_OK},
      {u"INT", DT_NUMBER, 0, 0, u"VARCHAR", u"10", TE_OK},
      {u"VARCHAR", DT_STRING, 100, 0, u"VARCHAR", u"50", TE_MAP_NARROWER},
      {u"VARCHAR", DT_STRING, 100, 0, u"VARCHAR", u"200", TE_OK},
      {u"VARCHAR", DT_STRING, 100, 0, u"NVARCHAR", u"100", TE_OK},
      {u"VARCHAR", DT_STRING, 100, 0, u"TEXT", nullptr, TE_OK},
      {u"NVARCHAR(MAX)", DT_STRING, -1, 0, u"NVARCHAR", u"4000", TE_MAP_NARROWER},
      {u"VARCHAR", DT_STRING, 10, 0, u"INT", nullptr, TE_MAP_OTHER_KIND},
      {u"NVARCHAR", DT_STRING, 100, 0, u"DATETIME2", u"7", TE_MAP_OTHER_KIND_NARROWER},
      {u"DATETIME", DT_DATETIME, 0, 1, u"FLOAT", nullptr, TE_MAP_OTHER_KIND_NO_IDENTITY},
      {u"DATETIME", DT_DATETIME, 0, 1, u"BIGINT", nullptr, TE_MAP_OTHER_KIND},
      {u"DATETIME", DT_DATETIME, 0, 1, u"DATETIME2", nullptr, TE_MAP_NO_IDENTITY},
      {u"DECIMAL", DT_NUMBER, 18, 0, u"DECIMAL", u"10", TE_MAP_NARROWER},
      {u"DECIMAL", DT_NUMBER, 10, 0, u"DECIMAL", u"12", TE_OK},  // two more integer digits
      {u"DECIMAL", DT_NUMBER, 10, 0, u"DECIMAL", u"18", TE_OK},
      {u"MEDIUMINT", DT_NUMBER, 0, 0, u"TINYINT", nullptr, TE_OK},  // no rank for the source type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::ToUtf8(c.source) + " -> " + kr::ToUtf8(c.target));
    // A new mapping for each case keeps saved copies of earlier columns out of the comparison.
    CKRMSSQLFieldTypeMapping mapping(u"");
    auto column = Column(c.source, c.kind, c.sourceLength, c.autoIncrement);
    mapping.BeginField(column.get());
    ASSERT_EQ(mapping.CreateType(c.source, c.target), column.get());
    // UpdateLength sets the length and renews the verdict itself. Without a length to set,
    // CheckMapping has to be called, because CreateType alone is not relied on for the verdict.
    if (c.length)
      mapping.UpdateLength(c.length);
    else
      mapping.CheckMapping();
    EXPECT_EQ(column->GetCorrect(), c.verdict);
  }
}

TEST(FieldTypeMapping, LengthAndScaleUpdates) {
  CKRMSSQLFieldTypeMapping mapping(u"");
  auto column = Column(u"VARCHAR", DT_STRING, 100);
  mapping.BeginField(column.get());
  // The saved length of 100 stays the reference for both updates: 40 is narrower, and 120 is fine
  // again. The second text shows that the leading digits are used and the rest is ignored.
  mapping.UpdateLength(u"40");
  EXPECT_EQ(column->GetSQLLength(), 40);
  EXPECT_EQ(column->GetCorrect(), TE_MAP_NARROWER);
  mapping.UpdateLength(u"120 chars");
  EXPECT_EQ(column->GetSQLLength(), 120);
  EXPECT_EQ(column->GetCorrect(), TE_OK);

  ASSERT_NE(mapping.CreateType(u"VARCHAR", u"TEXT"), nullptr);
  mapping.UpdateLength(u"5");  // TEXT has no length to set
  EXPECT_EQ(column->GetSQLTypeString(), u"TEXT NULL ");

  auto decimal = Column(u"DECIMAL", DT_NUMBER, 18);
  mapping.BeginField(decimal.get());
  // The scale is applied if the current type has one, so DECIMAL takes the 4 and INT further down
  // stays at 0.
  mapping.UpdateScale(u"4");
  EXPECT_EQ(decimal->GetSQLScale(), 4);
  auto integer = Column(u"INT", DT_NUMBER, 0);
  mapping.BeginField(integer.get());
  mapping.UpdateScale(u"4");  // INT has no scale
  EXPECT_EQ(integer->GetSQLScale(), 0);
  // Sets the verdict on the current column directly, without any comparison with the saved copy.
  mapping.SetCorrect(TE_MAP_OTHER_KIND);
  EXPECT_EQ(integer->GetCorrect(), TE_MAP_OTHER_KIND);
}

TEST(FieldTypeMapping, FactoryPairStoresTheVersionFirst) {
  CKRFieldTypeMapping* mapping = nullptr;
  ASSERT_EQ(GetFieldTypeMapping(u"Microsoft SQL Server 2016", &mapping), KR_S_OK);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->GetVersion(), u"Microsoft SQL Server 2016");
  EXPECT_EQ(mapping->GetTypeNames().size(), 29u);
  auto column = Column(u"INT", DT_NUMBER, 0);
  mapping->BeginField(column.get());  // the saved copy is released with the mapping
  CKRFieldTypeMapping* held = mapping;
  // A pointer that is already set is refused and left unchanged, so the existing mapping and its
  // saved copy are not lost.
  EXPECT_EQ(GetFieldTypeMapping(u"other", &mapping), KR_E_FAIL);
  EXPECT_EQ(mapping, held);
  // The mapping is freed while the column is still alive, so the pointer it keeps to the current
  // column is valid to the end. The test still owns that column, and the reset pointer makes a
  // second free fail cleanly.
  EXPECT_EQ(FreeFieldTypeMapping(&mapping), KR_S_OK);
  EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(FreeFieldTypeMapping(&mapping), KR_E_FAIL);
}

}  // namespace
