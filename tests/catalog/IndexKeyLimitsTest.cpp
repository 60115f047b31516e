/*
 * Builds one table per case, runs CollectObjects on its database and compares the verdict of one
 * index with the expected one. Sizes and column counts are chosen at a limit or just past it, and
 * the version text decides which limit holds for nonclustered keys. WideIndex and TimedIndex make
 * the columns and the index together, and a case names the index to check by returning it from its
 * build function. The last test asks the version rule directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalog/CatalogTestSupport.h"
#include "types/KRMSSQLKeyLimits.h"

// The limits SQL Server puts on index keys, checked before anything is sent.

namespace {

using namespace catalogtest;

struct LimitCase {
  const char* name;
  const char16_t* version;  // the database description's version text
  // Builds the table's indexes; returns the index whose verdict is checked.
  std::function<CKRMSSQLIndexInfo*(CKRMSSQLTableInfo*)> build;
  KRTypeErrors verdict;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class IndexKeyLimits : public ::testing::TestWithParam<LimitCase> {};

// n NCHAR(size) columns in one index.
CKRMSSQLIndexInfo* WideIndex(CKRMSSQLTableInfo* t, int n, int32_t size, const char16_t* type, int clustered,
                             int primaryKey = 0) {
  // The index starts without columns, which the loop adds. primaryKey fills both the primary and
  // the unique flag, as a primary key is unique too.
  auto* index = AddIndex(t, u"IX", {}, primaryKey, primaryKey, clustered);
  for (int i = 0; i < n; ++i) {
    // The size counts characters for NCHAR and bytes for CHAR and BINARY; INT has a fixed size and
    // is given 0.
    CKRMSSQLFieldInfo* c = AddColumn(t, u"c" + kr::FromUtf8(std::to_string(i)), type, size);
    auto* entry = new CKRMSSQLIndexFieldInfo(c->GetName(), 1, 0, 0);
    entry->SetFieldID(c->GetID());
    index->AddIndexField(entry);
  }
  return index;
}

// A clustered key of one NCHAR(size) column and one time column whose
// fractional digits set its size.
CKRMSSQLIndexInfo* TimedIndex(CKRMSSQLTableInfo* t, int32_t size, const char16_t* type, int32_t digits) {
  // NCHAR takes two bytes a character, so 446 characters fill 892 bytes and leave 8 up to the
  // limit of 900. A DATETIMEOFFSET with two digits needs 8 and just fits; with seven digits it
  // needs 10, which makes 902.
  CKRMSSQLIndexInfo* index = WideIndex(t, 1, size, u"NCHAR", 1);
  // The fractional digits go in where other types pass their length.
  CKRMSSQLFieldInfo* c = AddColumn(t, u"at", type, digits);
  auto* entry = new CKRMSSQLIndexFieldInfo(c->GetName(), 1, 0, 0);
  entry->SetFieldID(c->GetID());
  index->AddIndexField(entry);
  return index;
}

TEST_P(IndexKeyLimits, GiveTheirVerdict) {
  const LimitCase& c = GetParam();
  CKRMSSQLDatabaseInfo database;
  // Set before CollectObjects runs, because the limits for nonclustered keys are chosen by this
  // text when the index is judged.
  database.SetVersion(c.version);
  CKRMSSQLTableInfo* table = AddTable(database, u"T");
  CKRMSSQLIndexInfo* index = c.build(table);
  database.CollectObjects();
  EXPECT_EQ(index->GetCorrect(), c.verdict);
}

// The two texts lie on either side of the 2016 change: a nonclustered key may have 900 bytes and
// 16 columns before it, 1700 bytes and 32 columns from it on. A clustered key stays at 900 bytes
// and 16 columns.
const char16_t* k2014 = u"Microsoft SQL Server 2014";
const char16_t* k2019 = u"Microsoft SQL Server 2019";

// Fixed-length columns count with their full size: two of NCHAR(226) make 904 bytes and fail.
// Three of NVARCHAR(400) could reach 2400 bytes but pass, since SQL Server refuses the row that is
// too long, not the index. NCHAR(448) fills 896 bytes, so TIME(7) with its 5 bytes goes over at
// 901, while TIME(0) with 3 stays at 899.
INSTANTIATE_TEST_SUITE_P(
    Catalog, IndexKeyLimits,
    ::testing::Values(
        LimitCase{"ClusteredKeyOf900BytesIsTaken", k2019, [](CKRMSSQLTableInfo* t) { return WideIndex(t, 1, 450, u"NCHAR", 1); },
                  TE_OK},
        LimitCase{"ClusteredKeyOver900Bytes", k2019, [](CKRMSSQLTableInfo* t) { return WideIndex(t, 2, 226, u"NCHAR", 1); },
                  TE_INDEX_KEY_TOO_LONG},
        LimitCase{"PrimaryKeyOver900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 1, 901, u"BINARY", 1, 1); }, TE_INDEX_KEY_TOO_LONG},
        LimitCase{"NonclusteredKeyOf1700BytesFrom2016On", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 2, 425, u"NCHAR", 0); }, TE_OK},
        LimitCase{"NonclusteredKeyOver1700Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 1, 1701, u"CHAR", 0); }, TE_INDEX_KEY_TOO_LONG},
        LimitCase{"NonclusteredKeyOver900BytesBefore2016", k2014,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 1, 901, u"CHAR", 0); }, TE_INDEX_KEY_TOO_LONG},
        // The time types take 3 to 5 bytes after their date part by their fractional digits.
        LimitCase{"SevenDigitOffsetOver900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 446, u"DATETIMEOFFSET", 7); }, TE_INDEX_KEY_TOO_LONG},
        LimitCase{"TwoDigitOffsetOf900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 446, u"DATETIMEOFFSET", 2); }, TE_OK},
        LimitCase{"SevenDigitDatetime2Over900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 447, u"DATETIME2", 7); }, TE_INDEX_KEY_TOO_LONG},
        LimitCase{"FourDigitDatetime2Of900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 446, u"DATETIME2", 4); }, TE_OK},
        LimitCase{"SevenDigitTimeOver900Bytes", k2019,
                  [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 448, u"TIME", 7); }, TE_INDEX_KEY_TOO_LONG},
        LimitCase{"NoDigitTimeOf899Bytes", k2019, [](CKRMSSQLTableInfo* t) { return TimedIndex(t, 448, u"TIME", 0); },
                  TE_OK},
        LimitCase{"VariableLengthKeyThatMayExceedIsTaken", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 3, 400, u"NVARCHAR", 1); }, TE_OK},
        LimitCase{"SixteenKeyColumns", k2019, [](CKRMSSQLTableInfo* t) { return WideIndex(t, 16, 0, u"INT", 1); }, TE_OK},
        LimitCase{"SeventeenClusteredKeyColumns", k2019, [](CKRMSSQLTableInfo* t) { return WideIndex(t, 17, 0, u"INT", 1); },
                  TE_INDEX_TOO_MANY_COLUMNS},
        LimitCase{"ThirtyTwoNonclusteredKeyColumnsFrom2016On", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 32, 0, u"INT", 0); }, TE_OK},
        LimitCase{"ThirtyThreeNonclusteredKeyColumns", k2019,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 33, 0, u"INT", 0); }, TE_INDEX_TOO_MANY_COLUMNS},
        LimitCase{"SeventeenNonclusteredKeyColumnsBefore2016", k2014,
                  [](CKRMSSQLTableInfo* t) { return WideIndex(t, 17, 0, u"INT", 0); }, TE_INDEX_TOO_MANY_COLUMNS},
        LimitCase{"SecondClusteredIndex", k2019,
                  [](CKRMSSQLTableInfo* t) {
                    CKRMSSQLFieldInfo* a = AddColumn(t, u"a", u"INT");
                    CKRMSSQLFieldInfo* b = AddColumn(t, u"b", u"INT");
                    // The clustered primary key stands first, so the verdict falls on the index
                    // added after it. The next case builds the same pair and checks that the first
                    // one keeps TE_OK.
                    AddIndex(t, u"PK", {{a, 1}}, 1, 1, 1);
                    return AddIndex(t, u"IX", {{b, 1}}, 0, 0, 1);
                  },
                  TE_INDEX_SECOND_CLUSTERED},
        LimitCase{"FirstClusteredIndexIsTaken", k2019,
                  [](CKRMSSQLTableInfo* t) {
                    CKRMSSQLFieldInfo* a = AddColumn(t, u"a", u"INT");
                    CKRMSSQLFieldInfo* b = AddColumn(t, u"b", u"INT");
                    CKRMSSQLIndexInfo* first = AddIndex(t, u"PK", {{a, 1}}, 1, 1, 1);
                    AddIndex(t, u"IX", {{b, 1}}, 0, 0, 1);
                    return first;
                  },
                  TE_OK},
        LimitCase{"SpatialIndexOverTwoColumns", k2019,
                  [](CKRMSSQLTableInfo* t) {
                    CKRMSSQLFieldInfo* id = AddColumn(t, u"Id", u"INT");
                    // With a primary key in place, the second column is the one reason left for
                    // the verdict.
                    AddPrimaryKey(t, u"PK", id);
                    return AddIndex(t, u"SP", {{AddColumn(t, u"g", u"GEOMETRY", 0, 1), 1}, {id, 1}});
                  },
                  TE_SPATIAL_INDEX},
        LimitCase{"SpatialIndexWithoutPrimaryKey", k2019,
                  [](CKRMSSQLTableInfo* t) { return AddIndex(t, u"SP", {{AddColumn(t, u"g", u"GEOGRAPHY", 0, 1), 1}}); },
                  TE_SPATIAL_INDEX},
        LimitCase{"SpatialIndexBesideAPrimaryKey", k2019,
                  [](CKRMSSQLTableInfo* t) {
                    // A spatial index needs a primary key on its table; this one differs from the
                    // refused case above by having it.
                    AddPrimaryKey(t, u"PK", AddColumn(t, u"Id", u"INT"));
                    return AddIndex(t, u"SP", {{AddColumn(t, u"g", u"GEOMETRY", 0, 1), 1}});
                  },
                  TE_OK},
        LimitCase{"UniqueIndexOnASpatialColumn", k2019,
                  [](CKRMSSQLTableInfo* t) {
                    // The primary key is there, so what is refused is uniqueness over a GEOMETRY
                    // column, which has a verdict apart from that of a plain spatial index.
                    AddPrimaryKey(t, u"PK", AddColumn(t, u"Id", u"INT"));
                    return AddIndex(t, u"UX", {{AddColumn(t, u"g", u"GEOMETRY"), 1}}, 0, 1);
                  },
                  TE_SPATIAL_KEY},
        LimitCase{"PrimaryKeyOnASpatialColumn", k2019,
                  [](CKRMSSQLTableInfo* t) { return AddIndex(t, u"PK", {{AddColumn(t, u"g", u"GEOMETRY"), 1}}, 1, 1, 1); },
                  TE_SPATIAL_KEY}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// The text may hold a product name with a year, a bare build number, or both. 13.0 is the 2016
// server and counts as wide, 12.0 does not. Azure reports 12.0 and has the wide keys all the same,
// so its name must outweigh the number. An empty text counts as wide, and a bare 2000 must be read
// as a year, not as a high major version.
TEST(KeyLimits, GenerationsFromTheVersionText) {
  struct Case {
    const char16_t* version;
    bool wide;
  };
  for (const Case& c : {Case{u"Microsoft SQL Server 2014", false}, Case{u"Microsoft SQL Server 2016", true},
                        Case{u"Microsoft SQL Server 2022 (RTM) - 16.0.1000.6", true}, Case{u"12.0.2000.8", false},
                        Case{u"13.0.1601.5", true}, Case{u"Microsoft SQL Azure (RTM) - 12.0.2000.8", true},
                        Case{u"", true}, Case{u"2000", false}}) {
    SCOPED_TRACE(kr::ToUtf8(c.version));
    EXPECT_EQ(kr::HasWideNonclusteredKeys(c.version), c.wide);
  }
}

}  // namespace
