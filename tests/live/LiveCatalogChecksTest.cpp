// The library's checks of keys and indexes, its views and its counting of a
// filter's own statement, held against a live server: a description the
// checks refuse is one the server refuses too, the sound variant passes
// both, views come back as they were written, and counts match the rows.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LiveRoad.h"
#include "types/KRMSSQLKeyLimits.h"

namespace {

using namespace live;

// A view's rows come in no promised order, even with TOP ... ORDER BY.
std::vector<Row> Sorted(std::vector<Row> rows) {
  // Repeated rows are kept, so two sorted results are equal only when each row occurs equally
  // often in both.
  std::sort(rows.begin(), rows.end());
  return rows;
}

KRString Num(long long n) { return kr::FromUtf8(std::to_string(n)); }

// What the PostgreSQL-based engine takes although SQL Server refuses it; empty
// where both engines agree.
struct EngineGap {
  // Shown in the skip message. Callers test its first character, so it must point to a text and
  // never be null; {} in a case gives the empty one.
  const char* what = "";
};

// Common ground of the checks below. A test calls NewDescription, describes its tables in
// described_, reads the library's verdict from that description, and then lets ExpectServerTakes
// or ExpectServerRefuses put the same table to the server.
class LiveCatalogChecks : public LiveRoad {
 protected:
  // A database description that knows the server's generation, as a host's
  // loaded description does: the index limits depend on it.
  void NewDescription() {
    // Drops the description of an earlier call before its pointer is filled anew.
    described_.reset();
    ASSERT_EQ(GetDBDatabaseInfo(&described_.p), KR_S_OK);
    auto* sql = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection_.get());
    ASSERT_NE(sql, nullptr);
    // Has to be set before a test reads a verdict on an index, because the same nonclustered key
    // can be sound on one server version and too long on another.
    described_->SetVersion(sql->GetDBMSVersion());
  }

  // Whether the server keys nonclustered indexes up to 1700 bytes and 32
  // columns, read from its version number and not from the library.
  bool WideKeys() {
    // Only the part before the first point counts: "15.0.2000.5" gives 15 and so wide keys,
    // "12.0.2000.8" gives 12 and the narrow ones. A text that does not parse as a number counts as
    // narrow.
    const KRString version = Scalar(u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128))");
    auto major = kr::ParseInt(version.substr(0, version.find(u'.')));
    return major && *major >= 13;
  }

  // OBJECT_ID gives NULL for a name it does not find, which arrives here as an empty text. The
  // type N'U' limits the search to user tables, so a view of the same name does not count.
  bool TableExists(const KRString& name) {
    return !Scalar(u"SELECT CAST(OBJECT_ID(N'" + kr::EscapeLiteral(kr::QualifiedName(schema_, name)) +
                   u"', N'U') AS NVARCHAR(20))")
                .empty();
  }

  // Creates the table through the catalog; false when the server refused it.
  bool Create(CKRTableInfo* table, std::string& refusal) {
    // A result other than 1 counts as a refusal too, but then the refusal text stays empty, since
    // only an exception fills it.
    try {
      return tables_->AddTableEx(table, 1) == 1;
    } catch (CKRException& e) {
      refusal = U8(e.GetErrMessage());
      return false;
    }
  }

  // The server's answer to a description the library refused: refused, and
  // nothing of it left behind.
  void ExpectServerRefuses(CKRTableInfo* table, const EngineGap& gap) {
    // Call this as the last step of a test: the skip leaves only this function, and code after the
    // call would still run.
    std::string refusal;
    const bool made = Create(table, refusal);
    // The gap matters only when the table was really made. If the PostgreSQL-based engine refuses
    // it as well, the test goes on and passes like on SQL Server.
    if (made && IsBabelfish() && *gap.what) {
      GTEST_SKIP() << "the PostgreSQL-based engine takes " << gap.what << ", which SQL Server refuses";
    }
    EXPECT_FALSE(made) << "the server took " << U8(table->GetName()) << " although the library's check refuses it";
    if (!made) {
      // A table can be created before one of its keys or indexes fails, so the refusal alone does
      // not show that nothing remained.
      EXPECT_FALSE(TableExists(table->GetName())) << "a refused table was left behind";
    }
  }

  // Looks the table up afterwards as well, so a reported success without a table on the server
  // still fails.
  void ExpectServerTakes(CKRTableInfo* table) {
    std::string refusal;
    EXPECT_TRUE(Create(table, refusal)) << "the server refused " << U8(table->GetName()) << ": " << refusal;
    EXPECT_TRUE(TableExists(table->GetName()));
  }

  // Replaced by NewDescription and passed to Describe for each table of a test, so a key and the
  // table it refers to stand in one description.
  DatabaseInfo described_;
};

// --- foreign keys ------------------------------------------------------------

// The referenced table: a key of every kind of column a reference compares.
TableDescription Referenced() {
  TableDescription t;
  t.name = u"kr_ref";
  t.columns = {{u"Id", u"INT", 0, 0, 0},
               {u"Code", u"NVARCHAR", 20, 0, 0},
               {u"Amount", u"DECIMAL", 12, 2, 0},
               {u"Stamp", u"DATETIME2", 7, 0, 0}};
  // A foreign key may refer only to columns with a primary key or a unique index, hence one index
  // for each column. The three numbers mark an index as primary, unique and clustered, in that
  // order.
  t.indexes = {{u"PK_kr_ref", {{u"Id"}}, 1, 1, 1},
               {u"UQ_kr_ref_code", {{u"Code"}}, 0, 1, 0},
               {u"UQ_kr_ref_amount", {{u"Amount"}}, 0, 1, 0},
               {u"UQ_kr_ref_stamp", {{u"Stamp"}}, 0, 1, 0}};
  return t;
}

// One referencing column against one column of kr_ref. With the verdict TE_OK the server must take
// the table and gap is not looked at; with another verdict it must refuse it, unless gap names a
// difference of the PostgreSQL-based engine.
struct KeyCase {
  const char* name;
  Column column;        // the referencing column
  KRString referenced;  // the column of kr_ref it refers to
  ForeignActions onDelete, onUpdate;
  KRTypeErrors verdict;
  EngineGap gap;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class LiveKeyVerdicts : public LiveCatalogChecks, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LiveKeyVerdicts, TheLibrarysVerdictIsTheServers) {
  Guarded([&] {
    const KeyCase& c = GetParam();
    NewDescription();
    CKRTableInfo* parent = Describe(described_.get(), Referenced(), schema_);
    // The referenced table must exist on the server first. Otherwise the server would refuse each
    // child for the missing table, and a refusal would say nothing about the key under test.
    ASSERT_EQ(tables_->AddTableEx(parent, 1), 1);

    TableDescription child;
    child.name = u"kr_refering";
    child.columns = {{u"Id", u"INT", 0, 0, 0}, c.column};
    child.indexes = {{u"PK_kr_refering", {{u"Id"}}, 1, 1, 1}};
    child.keys = {{u"FK_kr_refering", u"kr_ref", {{c.column.name, c.referenced}}, c.onDelete, c.onUpdate}};
    CKRTableInfo* table = Describe(described_.get(), child, schema_);
    // Makes sure the description really holds the key before its verdict is read at index 0.
    ASSERT_EQ(table->GetForeignKeys().size(), 1u);
    // Read before the server is asked, so the library judges from the description alone.
    EXPECT_EQ(table->GetForeignKeys()[0]->GetCorrect(), c.verdict);
    if (c.verdict == TE_OK)
      ExpectServerTakes(table);
    else
      ExpectServerRefuses(table, c.gap);
  });
}

// The numbers after a column's type are its length or precision, its scale and whether it may be
// NULL. DecimalOtherScale, for example, sets DECIMAL(12,4) against DECIMAL(12,2). SET DEFAULT on a
// nullable column without a default is sound, because NULL then serves as the default; on a NOT
// NULL column it needs a real one, as the "1" in SetDefaultWithDefault. DateToInt has no gap, so
// both engines must refuse it.
const KeyCase kKeyCases[] = {
    {"IntToInt", {u"RefId", u"INT", 0, 0, 1}, u"Id", FA_NO_ACTION, FA_NO_ACTION, TE_OK, {}},
    {"DateToInt", {u"RefId", u"DATE", 0, 0, 1}, u"Id", FA_NO_ACTION, FA_NO_ACTION, TE_FK_TYPE_MISMATCH, {}},
    {"BigintToInt", {u"RefId", u"BIGINT", 0, 0, 1}, u"Id", FA_NO_ACTION, FA_NO_ACTION, TE_FK_TYPE_MISMATCH,
     {"a BIGINT key on an INT column"}},
    {"SameNvarcharLength", {u"RefCode", u"NVARCHAR", 20, 0, 1}, u"Code", FA_NO_ACTION, FA_NO_ACTION, TE_OK, {}},
    {"LongerNvarchar", {u"RefCode", u"NVARCHAR", 30, 0, 1}, u"Code", FA_NO_ACTION, FA_NO_ACTION,
     TE_FK_LENGTH_MISMATCH, {"keys of different lengths"}},
    {"SameDecimal", {u"RefAmount", u"DECIMAL", 12, 2, 1}, u"Amount", FA_NO_ACTION, FA_NO_ACTION, TE_OK, {}},
    {"DecimalOtherScale", {u"RefAmount", u"DECIMAL", 12, 4, 1}, u"Amount", FA_NO_ACTION, FA_NO_ACTION,
     TE_FK_PRECISION_MISMATCH, {"keys of different scales"}},
    {"DecimalOtherPrecision", {u"RefAmount", u"DECIMAL", 10, 2, 1}, u"Amount", FA_NO_ACTION, FA_NO_ACTION,
     TE_FK_PRECISION_MISMATCH, {"keys of different precisions"}},
    {"SameDatetime2", {u"RefStamp", u"DATETIME2", 7, 0, 1}, u"Stamp", FA_NO_ACTION, FA_NO_ACTION, TE_OK, {}},
    {"Datetime2OtherFraction", {u"RefStamp", u"DATETIME2", 3, 0, 1}, u"Stamp", FA_NO_ACTION, FA_NO_ACTION,
     TE_FK_PRECISION_MISMATCH, {"keys of different fractional seconds"}},
    {"SetNullOnNullable", {u"RefId", u"INT", 0, 0, 1}, u"Id", FA_SET_NULL, FA_NO_ACTION, TE_OK, {}},
    {"SetNullOnNotNull", {u"RefId", u"INT", 0, 0, 0}, u"Id", FA_SET_NULL, FA_NO_ACTION, TE_FK_SET_NULL_NOT_NULL,
     {"SET NULL on a NOT NULL column"}},
    {"SetNullOnUpdateOnNotNull", {u"RefId", u"INT", 0, 0, 0}, u"Id", FA_NO_ACTION, FA_SET_NULL,
     TE_FK_SET_NULL_NOT_NULL, {"SET NULL on a NOT NULL column"}},
    {"SetDefaultWithDefault", {u"RefId", u"INT", 0, 0, 0, 0, u"1"}, u"Id", FA_SET_DEFAULT, FA_NO_ACTION, TE_OK, {}},
    {"SetDefaultOnNullable", {u"RefId", u"INT", 0, 0, 1}, u"Id", FA_SET_DEFAULT, FA_NO_ACTION, TE_OK, {}},
    {"SetDefaultWithoutDefault", {u"RefId", u"INT", 0, 0, 0}, u"Id", FA_SET_DEFAULT, FA_NO_ACTION,
     TE_FK_SET_DEFAULT_NO_DEFAULT, {"SET DEFAULT on a NOT NULL column without a default"}},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Keys, LiveKeyVerdicts, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// --- index key limits ----------------------------------------------------------

enum class Limit { Fixed, WideOnly, NarrowOnly };

// One table with one index under judgement. The table is built by a function because some cases
// can be sized only when the server's limits are known, for example 32 key columns on a wide
// server and 16 on a narrow one.
struct IndexCase {
  const char* name;
  // WideOnly and NarrowOnly cases are skipped on the other kind of server; Fixed ones run on both.
  Limit when;
  // Builds the table; wide tells the server's nonclustered key limits.
  std::function<TableDescription(bool wide)> table;
  KRString checked;  // the index whose verdict is read
  KRTypeErrors verdict;
  EngineGap gap;
  bool spatial = false;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// A table with an INT key and a text column of the given NCHAR length.
TableDescription WithNchar(int32_t length, bool clusteredOnText) {
  // NCHAR takes two bytes a character and is stored at full length, so the length sets the key
  // size exactly: 450 gives 900 bytes and 451 gives 902, 850 gives 1700 and 851 gives 1702.
  TableDescription t;
  t.name = u"kr_keyed";
  t.columns = {{u"Id", u"INT", 0, 0, 0}, {u"Code", u"NCHAR", length, 0, 0}};
  // The text column carries either the clustered primary key or a plain nonclustered index, so one
  // table shape serves both limits.
  if (clusteredOnText) {
    t.indexes = {{u"PK_kr_keyed", {{u"Code"}}, 1, 1, 1}};
  } else {
    t.indexes = {{u"PK_kr_keyed", {{u"Id"}}, 1, 1, 1}, {u"IX_kr_keyed", {{u"Code"}}, 0, 0, 0}};
  }
  return t;
}

// A clustered key of an NCHAR column and a time column whose fractional
// digits set its size.
TableDescription WithTimedKey(int32_t length, const KRString& type, int32_t digits) {
  // DATETIMEOFFSET takes 8 bytes with 2 digits and 10 with 7; TIME with 7 digits takes 5. So 446
  // characters plus DATETIMEOFFSET(2) make 892 + 8 = 900 bytes and just fit, DATETIMEOFFSET(7)
  // makes 902, and 448 characters plus TIME(7) make 896 + 5 = 901.
  TableDescription t;
  t.name = u"kr_keyed";
  t.columns = {{u"Code", u"NCHAR", length, 0, 0}, {u"At", type, digits, 0, 0}};
  t.indexes = {{u"PK_kr_keyed", {{u"Code"}, {u"At"}}, 1, 1, 1}};
  return t;
}

// A table of INT columns with an index over the first n of them.
TableDescription WithKeyColumns(int n, bool clustered) {
  TableDescription t;
  t.name = u"kr_keyed";
  t.columns = {{u"Id", u"INT", 0, 0, 0}};
  std::vector<IndexColumn> key;
  // All 33 columns are made whatever n is, one more than the wide limit of 32. Even a key over all
  // of them has only 33 * 4 = 132 bytes, so the number of columns is the only limit that can be
  // passed.
  for (int i = 1; i <= 33; ++i) {
    t.columns.push_back({u"c" + Num(i), u"INT", 0, 0, 1});
    if (i <= n) key.push_back({u"c" + Num(i)});
  }
  // A table can have one clustered index, so the primary key gives that place up when the index
  // under test needs it.
  t.indexes = {{u"PK_kr_keyed", {{u"Id"}}, 1, 1, clustered ? 0 : 1}, {u"IX_kr_keyed", key, 0, 0, clustered ? 1 : 0}};
  return t;
}

// The second shape column is there only for an index that names it. The indexes come from the
// caller, so a case can leave out the primary key that a spatial index needs.
TableDescription Spatial(std::vector<Index> indexes, bool twoShapes = false) {
  TableDescription t;
  t.name = u"kr_keyed";
  t.columns = {{u"Id", u"INT", 0, 0, 0}, {u"Shape", u"GEOGRAPHY", 0, 0, 1}};
  if (twoShapes) t.columns.push_back({u"Other", u"GEOGRAPHY", 0, 0, 1});
  t.indexes = std::move(indexes);
  return t;
}

class LiveIndexVerdicts : public LiveCatalogChecks, public ::testing::WithParamInterface<IndexCase> {};

// Settles first whether the case fits this server, then reads the verdict from the description,
// and only then has the server create the table. Skipping inside the lambda ends the test, since
// nothing follows Guarded.
TEST_P(LiveIndexVerdicts, TheLibrarysVerdictIsTheServers) {
  Guarded([&] {
    const IndexCase& c = GetParam();
    if (c.spatial && IsBabelfish()) GTEST_SKIP() << "the PostgreSQL-based engine has no spatial types";
    const bool wide = WideKeys();
    if (c.when == Limit::WideOnly && !wide) GTEST_SKIP() << "the server keys nonclustered indexes up to 900 bytes";
    if (c.when == Limit::NarrowOnly && wide) GTEST_SKIP() << "the server keys nonclustered indexes up to 1700 bytes";
    // The two readings of the limits are compared before any verdict: if they differed, a wrong
    // verdict would point at the index rules instead of the version.
    NewDescription();
    // The library reads the same limits from the version the host holds.
    ASSERT_EQ(kr::HasWideNonclusteredKeys(described_->GetVersion()), wide) << U8(described_->GetVersion());
    CKRTableInfo* table = Describe(described_.get(), c.table(wide), schema_);
    // Stays null when no index has the wanted name, either as written in the case or as
    // kr_keyed_IX_kr_keyed.
    CKRIndexInfo* checked = nullptr;
    // Index names are written prefixed with their table's name.
    for (CKRIndexInfo* i : table->GetIndexes())
      if (i->GetName() == c.checked || i->GetName() == table->GetName() + u"_" + c.checked) checked = i;
    ASSERT_NE(checked, nullptr);
    // Every other index of the table is sound: the verdict is that index's own.
    for (CKRIndexInfo* i : table->GetIndexes())
      if (i != checked) {
        // A fault in another index would make the server refuse the table for a reason the case
        // does not mean to test.
        ASSERT_EQ(i->GetCorrect(), TE_OK) << U8(i->GetName());
      }
    EXPECT_EQ(checked->GetCorrect(), c.verdict);
    if (c.verdict == TE_OK)
      ExpectServerTakes(table);
    else
      ExpectServerRefuses(table, c.gap);
  });
}

// Most limits come as a pair, the last size that fits and the first that does not, so a check that
// is off by one fails on one side. Column limits pair 16 with 17 for clustered keys, and 32 with
// 33 or 16 with 17 for nonclustered ones, depending on the server.
const IndexCase kIndexCases[] = {
    {"ClusteredKeyOf900Bytes", Limit::Fixed, [](bool) { return WithNchar(450, true); }, u"PK_kr_keyed", TE_OK, {}},
    {"ClusteredKeyOver900Bytes", Limit::Fixed, [](bool) { return WithNchar(451, true); }, u"PK_kr_keyed",
     TE_INDEX_KEY_TOO_LONG, {"a clustered key over 900 bytes"}},
    {"ClusteredKeyWithTwoDigitOffsetOf900Bytes", Limit::Fixed,
     [](bool) { return WithTimedKey(446, u"DATETIMEOFFSET", 2); }, u"PK_kr_keyed", TE_OK, {}},
    {"ClusteredKeyWithSevenDigitOffsetOver900Bytes", Limit::Fixed,
     [](bool) { return WithTimedKey(446, u"DATETIMEOFFSET", 7); }, u"PK_kr_keyed", TE_INDEX_KEY_TOO_LONG,
     {"a clustered key over 900 bytes"}},
    {"ClusteredKeyWithSevenDigitTimeOver900Bytes", Limit::Fixed, [](bool) { return WithTimedKey(448, u"TIME", 7); },
     u"PK_kr_keyed", TE_INDEX_KEY_TOO_LONG, {"a clustered key over 900 bytes"}},
    {"NonclusteredKeyOf1700Bytes", Limit::WideOnly, [](bool) { return WithNchar(850, false); }, u"IX_kr_keyed", TE_OK,
     {}},
    {"NonclusteredKeyOver1700Bytes", Limit::WideOnly, [](bool) { return WithNchar(851, false); }, u"IX_kr_keyed",
     TE_INDEX_KEY_TOO_LONG, {"a nonclustered key over 1700 bytes"}},
    {"NonclusteredKeyOf900BytesOnOlderServers", Limit::NarrowOnly, [](bool) { return WithNchar(450, false); },
     u"IX_kr_keyed", TE_OK, {}},
    {"NonclusteredKeyOver900BytesOnOlderServers", Limit::NarrowOnly, [](bool) { return WithNchar(451, false); },
     u"IX_kr_keyed", TE_INDEX_KEY_TOO_LONG, {"a nonclustered key over 900 bytes"}},
    {"ClusteredKeyOf16Columns", Limit::Fixed, [](bool) { return WithKeyColumns(16, true); }, u"IX_kr_keyed", TE_OK,
     {}},
    {"ClusteredKeyOf17Columns", Limit::Fixed, [](bool) { return WithKeyColumns(17, true); }, u"IX_kr_keyed",
     TE_INDEX_TOO_MANY_COLUMNS, {"a clustered key of 17 columns"}},
    {"NonclusteredKeyAtItsColumnLimit", Limit::Fixed, [](bool wide) { return WithKeyColumns(wide ? 32 : 16, false); },
     u"IX_kr_keyed", TE_OK, {}},
    {"NonclusteredKeyOverItsColumnLimit", Limit::Fixed,
     [](bool wide) { return WithKeyColumns(wide ? 33 : 17, false); }, u"IX_kr_keyed", TE_INDEX_TOO_MANY_COLUMNS,
     {"a nonclustered key of 17 columns"}},
    {"ClusteredKeyAndNonclusteredIndex", Limit::Fixed,
     [](bool) {
       // The sound counterpart of the next case: the primary key is clustered and the index on
       // Code is not.
       TableDescription t = WithNchar(10, false);
       return t;
     },
     u"IX_kr_keyed", TE_OK, {}},
    {"SecondClusteredIndex", Limit::Fixed,
     [](bool) {
       TableDescription t = WithNchar(10, false);
       // Now both indexes ask to be clustered. The verdict is expected on the second one, while
       // the primary key must still read TE_OK.
       t.indexes[1].clustered = 1;
       return t;
     },
     u"IX_kr_keyed", TE_INDEX_SECOND_CLUSTERED, {"a second clustered index"}},
    {"SpatialIndexOnOneColumn", Limit::Fixed,
     [](bool) { return Spatial({{u"PK_kr_keyed", {{u"Id"}}, 1, 1, 1}, {u"SX_kr_keyed", {{u"Shape"}}, 0, 0, 0}}); },
     u"SX_kr_keyed", TE_OK, {}, true},
    {"SpatialIndexOverTwoColumns", Limit::Fixed,
     [](bool) {
       // The extra column has to exist, so that the index is refused for covering two columns and
       // not for naming an unknown one.
       return Spatial({{u"PK_kr_keyed", {{u"Id"}}, 1, 1, 1}, {u"SX_kr_keyed", {{u"Shape"}, {u"Other"}}, 0, 0, 0}},
                      true);
     },
     u"SX_kr_keyed", TE_SPATIAL_INDEX, {}, true},
    {"SpatialIndexWithoutPrimaryKey", Limit::Fixed,
     [](bool) { return Spatial({{u"SX_kr_keyed", {{u"Shape"}}, 0, 0, 0}}); }, u"SX_kr_keyed", TE_SPATIAL_INDEX, {},
     true},
    {"UniqueIndexOnSpatialColumn", Limit::Fixed,
     [](bool) { return Spatial({{u"PK_kr_keyed", {{u"Id"}}, 1, 1, 1}, {u"UQ_kr_keyed", {{u"Shape"}}, 0, 1, 0}}); },
     u"UQ_kr_keyed", TE_SPATIAL_KEY, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Indexes, LiveIndexVerdicts, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

// --- views ----------------------------------------------------------------------

struct ViewCase {
  // The rows of the view are compared with those of its query. A query ending in WITH CHECK OPTION
  // cannot run outside a view, so such a case gives the plain SELECT in rows.
  const char* name;
  KRString query;
  KRStringList columns;  // the view's own column list; empty for none
  KRString rows = {};    // a statement giving the view's rows; empty: the query itself
  bool checkOption = false;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class LiveViews : public LiveCatalogChecks, public ::testing::WithParamInterface<ViewCase> {
 protected:
  // Holds a NULL name and a NULL amount, so the comparisons cover NULL too. Amount > 2 leaves rows
  // 2 and 4.
  void Base() {
    Run(u"CREATE TABLE [dbo].[kr_base] ([Id] INT NOT NULL PRIMARY KEY, [Name] NVARCHAR(20) NULL, [Amount] "
        u"DECIMAL(10,2) NULL)");
    Run(u"INSERT INTO [dbo].[kr_base] ([Id], [Name], [Amount]) VALUES (1, N'one', 1.50), (2, N'two', 2.25), "
        u"(3, N'three', NULL), (4, NULL, 4.00)");
  }

  // Writes a view through the library's view object, as a host does.
  void Write(const KRString& name, const KRString& query, const KRStringList& columns) {
    // Fills a description, makes the view object from it and writes it through a connection of its
    // own. Definition and column names belong to the MSSQL class, hence the cast.
    CKRQueryInfo* description = nullptr;
    ASSERT_EQ(GetDBQueryInfo(&description), KR_S_OK);
    description->SetName(name);
    description->SetSrcName(name);
    auto* sql = dynamic_cast<CKRMSSQLQueryInfo*>(description);
    ASSERT_NE(sql, nullptr);
    sql->SetDefinition(query);
    sql->SetColumnNames(columns);
    CKRQuery* view = nullptr;
    const int32_t made = GetDBQuery(description, &view);
    // Freed before the result is checked, so a failed GetDBQuery does not leave the description
    // behind.
    FreeDBQueryInfo(&description);  // the view keeps a copy
    ASSERT_EQ(made, KR_S_OK);
    // The view object writes through the connection it is given and leaves
    // it to its owner.
    Connection own;
    // Declared outside the try block, so the connection outlives the view object that writes
    // through it.
    Open(own);
    view->SetDBConnection(own.get());
    try {
      view->Write();
    } catch (...) {
      // The view object is freed on both ways out, and the error goes on to the caller.
      FreeDBQuery(&view);
      throw;
    }
    FreeDBQuery(&view);
  }

  // The names the server lists for the view's columns. The PostgreSQL-based
  // engine lists them folded to lower case, where SQL Server keeps them as
  // written; there they are compared folded.
  KRStringList Folded(KRStringList names) {
    // Applied to the expected names as well as to the server's, so both sides of a comparison are
    // folded or neither is.
    if (IsBabelfish())
      for (KRString& n : names) n = kr::ToLower(n);
    return names;
  }
  // A row the view would not show cannot be written through it, one it
  // shows can.
  void ExpectCheckOption(const KRString& view) {
    // The views with a check option show rows with Id > 1, so 100 must pass and 0 must fail. The
    // row that passed is deleted again, because the view's rows are compared with the same
    // expected set later.
    Run(u"INSERT INTO [dbo].[" + view + u"] ([Id], [Name]) VALUES (100, N'shown')");
    EXPECT_EQ(Scalar(u"SELECT CAST(COUNT(*) AS NVARCHAR(10)) FROM [dbo].[kr_base] WHERE [Id] = 100"), u"1");
    Run(u"DELETE FROM [dbo].[kr_base] WHERE [Id] = 100");
    bool refused = false;
    try {
      Run(u"INSERT INTO [dbo].[" + view + u"] ([Id], [Name]) VALUES (0, N'hidden')");
    } catch (CKRException&) {
      refused = true;
    }
    EXPECT_TRUE(refused) << U8(view) << " took a row it does not show";
    // Besides the error, checks that the refused row did not reach the base table.
    EXPECT_EQ(Scalar(u"SELECT CAST(COUNT(*) AS NVARCHAR(10)) FROM [dbo].[kr_base] WHERE [Id] = 0"), u"0");
  }

  KRStringList ServerColumns(const KRString& view) {
    // Sorted by column_id, so the names come in the view's own column order and the order is
    // compared too.
    KRStringList names;
    for (const Row& r : Query(u"SELECT [name] FROM sys.columns WHERE [object_id] = OBJECT_ID(N'" +
                              kr::EscapeLiteral(kr::QualifiedName(schema_, view)) + u"') ORDER BY [column_id]"))
      names.push_back(r[0].value_or(KRString()));
    return Folded(names);
  }
};

// Takes a view through a full round: written, read back through the query set, and written twice
// more from what was read. Each time the rows, the column names and, where given, the check option
// must be the same.
TEST_P(LiveViews, WrittenReadBackAndWrittenAgain) {
  Guarded([&] {
    const ViewCase& c = GetParam();
    Base();
    const std::vector<Row> expected = Sorted(Query(c.rows.empty() ? c.query : c.rows));
    // Without rows, two empty results would be equal and prove nothing.
    ASSERT_FALSE(expected.empty()) << "the fixture should give the view rows";
    Write(u"kr_view", c.query, c.columns);

    CKRMSSQLQuerySet views;
    views.Create(connection_.get());
    ASSERT_EQ(views.MoveTo(u"kr_view"), 1);
    const KRStringList columns = views.GetQueryColumns();
    EXPECT_EQ(columns, c.columns);
    // Without a column list the names come from the query itself; they are then compared only
    // between the first view and the ones written again.
    if (!c.columns.empty()) {
      EXPECT_EQ(ServerColumns(u"kr_view"), Folded(c.columns));
    }
    // From here on the text that was read back is used and not the case's own, so anything lost in
    // reading shows in the views written from it.
    const KRString definition = views.GetQueryDefinition();
    EXPECT_EQ(Sorted(Query(u"SELECT * FROM [dbo].[kr_view]")), expected);
    const KRStringList names = ServerColumns(u"kr_view");
    if (c.checkOption) ExpectCheckOption(u"kr_view");

    // Written again from what was read: under another name beside it, and
    // in its own place after it is dropped. Both are the same view.
    Write(u"kr_view_again", definition, columns);
    EXPECT_EQ(Sorted(Query(u"SELECT * FROM [dbo].[kr_view_again]")), expected);
    EXPECT_EQ(ServerColumns(u"kr_view_again"), names);
    if (c.checkOption) ExpectCheckOption(u"kr_view_again");
    // The old view must go first, since its name is used again.
    ASSERT_EQ(views.RemoveQuery(u"kr_view", 1), 1);
    Write(u"kr_view", definition, columns);
    EXPECT_EQ(Sorted(Query(u"SELECT * FROM [dbo].[kr_view]")), expected);
    EXPECT_EQ(ServerColumns(u"kr_view"), names);
    if (c.checkOption) ExpectCheckOption(u"kr_view");
  });
}

// The endings are the hard part: a trailing comment would swallow text appended on its line, and a
// semicolon would end the statement early. FOR XML yields one unnamed column, so that view needs
// the list {Doc}. TOP 2 by falling Id shows rows 4 and 3.
const ViewCase kViewCases[] = {
    {"ColumnListOverExpressions", u"SELECT Id * 10, UPPER(Name) FROM dbo.kr_base", {u"Tens", u"Shout"}},
    {"ColumnListRenamingColumns", u"SELECT Id, Name FROM dbo.kr_base", {u"Ident", u"Label"}},
    {"WithClause", u"WITH big AS (SELECT Id, Amount FROM dbo.kr_base WHERE Amount > 2) SELECT Id, Amount FROM big", {}},
    {"WithClauseAndColumnList", u"WITH big AS (SELECT Id, Amount FROM dbo.kr_base) SELECT Id, Amount FROM big",
     {u"K", u"A"}},
    {"TopOrderBy", u"SELECT TOP 2 Id, Name FROM dbo.kr_base ORDER BY Id DESC", {}},
    {"TopOrderByWithTrailingComment", u"SELECT TOP 3 Id FROM dbo.kr_base ORDER BY Amount DESC -- the largest", {}},
    {"ForXml", u"SELECT Id, Name FROM dbo.kr_base ORDER BY Id FOR XML PATH('r')", {u"Doc"}},
    {"WithCheckOption", u"SELECT Id, Name FROM dbo.kr_base WHERE Id > 1 WITH CHECK OPTION", {},
     u"SELECT Id, Name FROM dbo.kr_base WHERE Id > 1", true},
    {"WithCheckOptionAfterAComment",
     u"SELECT Id, Name FROM dbo.kr_base WHERE Id > 1 -- the later ones\nWITH CHECK OPTION", {},
     u"SELECT Id, Name FROM dbo.kr_base WHERE Id > 1", true},
    {"TrailingSemicolon", u"SELECT Id, Name FROM dbo.kr_base WHERE Id < 3;", {}},
};

INSTANTIATE_TEST_SUITE_P(Views, LiveViews, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

// --- counting a filter's own statement ------------------------------------------

struct CountCase {
  // The gap names syntax the PostgreSQL-based engine cannot run, unlike the cases above, where it
  // names something that engine accepts.
  const char* name;
  KRString statement;
  EngineGap gap;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class LiveOwnStatementCounts : public LiveCatalogChecks, public ::testing::WithParamInterface<CountCase> {};

// Runs the statement to learn how many rows it returns, then has the library count it through a
// filter, and expects the same number.
TEST_P(LiveOwnStatementCounts, CountIsTheRowsTheStatementReturns) {
  Guarded([&] {
    Run(u"CREATE TABLE [dbo].[kr_sales] ([Id] INT NOT NULL PRIMARY KEY, [cat] NVARCHAR(10) NULL, [x] INT NULL)");
    Run(u"INSERT INTO [dbo].[kr_sales] ([Id], [cat], [x]) VALUES (1, N'a', 1), (2, N'a', 2), (3, N'b', 3), "
        u"(4, N'b', 3), (5, N'c', NULL), (6, NULL, 5), (7, N'a', 7)");
    const CountCase& c = GetParam();
    size_t rows = 0;
    try {
      rows = Query(c.statement).size();
    } catch (CKRException& e) {
      // Only a case with a named gap is skipped, and only on that engine; elsewhere a failing
      // statement is an error.
      if (IsBabelfish() && *c.gap.what) GTEST_SKIP() << "the PostgreSQL-based engine has no " << c.gap.what;
      throw;
    }
    ASSERT_GT(rows, 0u) << "the fixture should give the statement rows to count";

    NewDescription();
    // Only the Id column is described, although the real table also has cat and x: the statement
    // in the filter uses columns the description does not know.
    CKRTableInfo* table = Describe(described_.get(), {u"kr_sales", {{u"Id", u"INT", 0, 0, 0}}, {}, {}}, schema_);
    CKRFilterInfo* filter = nullptr;
    ASSERT_EQ(GetDBFilterInfo(&filter), KR_S_OK);
    // The flag and the statement are set together, so the filter stands for its own SQL text and
    // not for single conditions.
    filter->SetUseSQLQuery(1);
    filter->SetSQLQuery(GetParam().statement);
    // No statement can return -1 rows, so an unset count cannot pass as a match.
    long counted = -1;
    try {
      counted = connection_->GetRecordsCountTable(table, static_cast<DBRoles>(2), filter);
    } catch (...) {
      // The filter is freed whether or not counting throws.
      FreeDBFilterInfo(&filter);
      throw;
    }
    FreeDBFilterInfo(&filter);
    EXPECT_EQ(counted, static_cast<long>(rows));
  });
}

// Wrapping such statements in a count fails easily on unnamed or repeated columns, ORDER BY, WITH,
// and trailing comments or semicolons. Expected counts from the seven rows: grouping by cat gives
// 4, as NULL is a group; TOP 3 WITH TIES gives 4 (x = 7, 5, 3, 3); TOP 50 PERCENT rounds 3.5 up to
// 4; OFFSET 2 with FETCH 3 gives 3; the UNION with 'z' gives 5, the UNION ALL 14; and HAVING
// COUNT(*) > 1 keeps a and b, so 2.
const CountCase kCountCases[] = {
    {"GroupByWithAnUnnamedAggregate", u"SELECT cat, SUM(x) FROM dbo.kr_sales GROUP BY cat", {}},
    {"DistinctWithTwoColumnsOfOneName",
     u"SELECT DISTINCT s.cat, t.cat FROM dbo.kr_sales s JOIN dbo.kr_sales t ON t.x = s.x", {}},
    {"UnnamedColumns", u"SELECT x * 2, UPPER(cat) FROM dbo.kr_sales WHERE x > 1", {}},
    {"Top", u"SELECT TOP 3 * FROM dbo.kr_sales ORDER BY x DESC", {}},
    {"TopPercent", u"SELECT TOP 50 PERCENT Id FROM dbo.kr_sales ORDER BY Id", {"TOP ... PERCENT"}},
    {"DistinctTop", u"SELECT DISTINCT TOP 2 cat FROM dbo.kr_sales ORDER BY cat", {}},
    {"TopWithTies", u"SELECT TOP 3 WITH TIES Id, x FROM dbo.kr_sales ORDER BY x DESC", {"TOP ... WITH TIES"}},
    {"TrailingComment", u"SELECT cat FROM dbo.kr_sales WHERE x > 1 -- the larger ones", {}},
    {"GroupByWithTrailingComment", u"SELECT cat, COUNT(*) FROM dbo.kr_sales GROUP BY cat -- per category", {}},
    {"WithClause", u"WITH big AS (SELECT cat FROM dbo.kr_sales WHERE x > 2) SELECT cat, cat FROM big", {}},
    {"OffsetFetch", u"SELECT Id FROM dbo.kr_sales ORDER BY Id OFFSET 2 ROWS FETCH NEXT 3 ROWS ONLY", {}},
    {"TrailingSemicolon", u"SELECT cat FROM dbo.kr_sales WHERE x > 1;", {}},
    {"BlockCommentAtTheEnd", u"SELECT cat, x FROM dbo.kr_sales WHERE x > 1 /* the larger ones */", {}},
    {"Union", u"SELECT cat FROM dbo.kr_sales UNION SELECT N'z'", {}},
    {"UnionAllWithDuplicateNames",
     u"SELECT cat, cat FROM dbo.kr_sales UNION ALL SELECT cat, cat FROM dbo.kr_sales", {}},
    {"SubqueryInTheSelectList",
     u"SELECT (SELECT MAX(x) FROM dbo.kr_sales), cat FROM dbo.kr_sales GROUP BY cat HAVING COUNT(*) > 1", {}},
};

INSTANTIATE_TEST_SUITE_P(Counts, LiveOwnStatementCounts, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

}  // namespace
