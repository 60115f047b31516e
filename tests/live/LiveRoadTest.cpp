// The road through the library on a live server, from table creation to the
// change history, driven as a host drives it.

#include <algorithm>
#include <map>
#include <set>

#include "LiveRoad.h"

namespace {

using namespace live;
using Texts = std::vector<std::string>;

// Three tables: every column kind, keys of one and of two columns (one
// descending), unique and filtered indexes, and foreign keys with actions.
TableDescription Parent() {
  TableDescription t;
  t.name = u"kr_parent";
  // Column takes name, type, length, scale, nullable, identity and default in that order, so Id's
  // 0, 0, 0, 1 reads as no length, no scale, NOT NULL, identity.
  t.columns = {{u"Id", u"INT", 0, 0, 0, 1},
               {u"Code", u"NVARCHAR", 20, 0, 0},
               {u"Region", u"NVARCHAR", 10, 0, 1},
               {u"Created", u"DATETIME", 0, 0, 1, 0, u"getdate()"}};
  // The three flags after the key columns are primary key, unique and clustered. The filter on
  // Region is what lets several parents leave Region NULL while real values stay unique.
  t.indexes = {{u"PK_kr_parent", {{u"Id"}}, 1, 1, 1},
               {u"UQ_kr_parent_code", {{u"Code"}}, 0, 1, 0},
               {u"UQ_kr_parent_region", {{u"Region"}}, 0, 1, 0, u"([Region] IS NOT NULL)"}};
  return t;
}

TableDescription Kinds() {
  TableDescription t;
  t.name = u"kr_kinds";
  // A length of -1 stands for MAX. Id is not an identity column, so each row must bring its own.
  // Of the other columns only c_bit and c_rowversion are NOT NULL; the first has a default and the
  // server fills the second, so an INSERT may name just Id and ParentId.
  t.columns = {
      {u"Id", u"INT", 0, 0, 0},
      {u"ParentId", u"INT", 0, 0, 1},
      {u"c_tinyint", u"TINYINT"},
      {u"c_smallint", u"SMALLINT"},
      {u"c_bigint", u"BIGINT"},
      {u"c_bit", u"BIT", 0, 0, 0, 0, u"0"},
      {u"c_decimal", u"DECIMAL", 12, 3},
      {u"c_numeric", u"NUMERIC", 20, 0},
      {u"c_money", u"MONEY"},
      {u"c_smallmoney", u"SMALLMONEY"},
      {u"c_float", u"FLOAT"},
      {u"c_real", u"REAL"},
      {u"c_date", u"DATE"},
      {u"c_time", u"TIME", 3},
      {u"c_datetime", u"DATETIME"},
      {u"c_datetime2", u"DATETIME2", 3},
      {u"c_smalldatetime", u"SMALLDATETIME"},
      {u"c_datetimeoffset", u"DATETIMEOFFSET", 3},
      {u"c_char", u"CHAR", 5},
      {u"c_varchar", u"VARCHAR", 40},
      {u"c_varcharmax", u"VARCHAR", -1},
      {u"c_nchar", u"NCHAR", 5},
      {u"c_nvarchar", u"NVARCHAR", 40, 0, 1, 0, u"It's"},
      {u"c_nvarcharmax", u"NVARCHAR", -1},
      {u"c_text", u"TEXT"},
      {u"c_ntext", u"NTEXT"},
      {u"c_binary", u"BINARY", 4},
      {u"c_varbinary", u"VARBINARY", 16},
      {u"c_varbinarymax", u"VARBINARY", -1},
      {u"c_image", u"IMAGE"},
      {u"c_guid", u"UNIQUEIDENTIFIER"},
      {u"c_xml", u"XML"},
      {u"c_rowversion", u"TIMESTAMP", 0, 0, 0},
  };
  // The 0 after c_datetime makes that key column descending; Id keeps the ascending default.
  t.indexes = {{u"PK_kr_kinds", {{u"Id"}}, 1, 1, 1}, {u"IX_kr_kinds_when", {{u"c_datetime", 0}, {u"Id"}}, 0, 0, 0}};
  // With no action on this key, deleting a parent reaches kr_child by one cascading path only. SQL
  // Server refuses tables where a delete could cascade to the same table by several paths.
  t.keys = {{u"FK_kr_kinds_parent", u"kr_parent", {{u"ParentId", u"Id"}}, FA_NO_ACTION, FA_NO_ACTION}};
  return t;
}

TableDescription Child() {
  TableDescription t;
  t.name = u"kr_child";
  t.columns = {{u"ParentId", u"INT", 0, 0, 0},
               {u"LineNo", u"INT", 0, 0, 0},
               {u"KindId", u"INT", 0, 0, 1},
               {u"Note", u"NVARCHAR", 100, 0, 1, 0, u"It's"}};
  // LineNo is descending inside the primary key, so the direction of a key column is compared as
  // well as its name.
  t.indexes = {{u"PK_kr_child", {{u"ParentId"}, {u"LineNo", 0}}, 1, 1, 1}};
  // The two keys act differently on purpose: deleting a parent deletes its children, while
  // deleting a kind only clears KindId, which must therefore stay nullable.
  t.keys = {{u"FK_kr_child_parent", u"kr_parent", {{u"ParentId", u"Id"}}, FA_CASCADE, FA_CASCADE},
            {u"FK_kr_child_kind", u"kr_kinds", {{u"KindId", u"Id"}}, FA_SET_NULL, FA_NO_ACTION}};
  return t;
}

// A table for the rows: a key, a text, an exact number and a long text.
TableDescription Items() {
  TableDescription t;
  t.name = u"kr_items";
  // ItemsBatch writes these columns by position, 0 to 3, so a change of order or number here has
  // to be made there too.
  t.columns = {{u"Id", u"INT", 0, 0, 0},
               {u"Name", u"NVARCHAR", 40, 0, 1},
               {u"Amount", u"DECIMAL", 10, 2, 1},
               {u"Note", u"NVARCHAR", -1, 0, 1}};
  t.indexes = {{u"PK_kr_items", {{u"Id"}}, 1, 1, 1}};
  return t;
}

TableDescription Auto() {
  TableDescription t;
  t.name = u"kr_auto";
  t.columns = {{u"Id", u"INT", 0, 0, 0, 1}, {u"Name", u"NVARCHAR", 40, 0, 1}};
  t.indexes = {{u"PK_kr_auto", {{u"Id"}}, 1, 1, 1}};
  return t;
}

CKRVariant Value(const KRString& text, DataTypes type) {
  CKRVariant v;
  v.SetText(text.c_str(), type);
  return v;
}

KRString Num(long long n) { return kr::FromUtf8(std::to_string(n)); }

// Builds tables from descriptions and keeps those descriptions, so that a test can compare what
// the server reports with what was asked for. The row helpers below work on any cursor and table
// handed to them.
class LiveRoadTest : public LiveRoad {
 protected:
  // Creates the tables through the catalog, parents first.
  void CreateTables(std::initializer_list<TableDescription> descriptions) {
    // The pointer is written straight into the holder, past its release function, so call this
    // once per test with all the tables it needs.
    ASSERT_EQ(GetDBDatabaseInfo(&described_.p), KR_S_OK);
    for (const TableDescription& d : descriptions) {
      // Describe looks up foreign key targets among the tables already added, so a child listed
      // before its parent would not resolve. The description owns info, which is why nothing is
      // freed here.
      CKRTableInfo* info = Describe(described_.get(), d, schema_);
      ASSERT_EQ(tables_->AddTableEx(info, 1), 1) << "creating " << U8(d.name);
    }
  }
  CKRTableInfo* Described(const KRString& name) { return described_->GetTableByName(name); }

  // One row through AddNew and Update, writing the given columns only.
  void InsertOne(CKRRecordset* cursor, CKRTable* table, const std::vector<std::pair<KRString, CKRVariant>>& values) {
    ASSERT_EQ(cursor->AddNew(), 1);
    // The selection flags sit on the table's fields and outlast a row, so they are cleared first.
    // Otherwise a column chosen for the previous row would count as written for this one, which
    // matters most for an identity column left to the server.
    for (int i = 0; i < table->GetFieldCount(); ++i) table->GetField(i)->GetFieldInfo()->SetSelected(0);
    // The pair is copied because SetFieldValue takes a pointer to a value it may change, and the
    // caller's list is const.
    for (auto [name, value] : values) {
      const int at = table->GetFieldIndexByName(name);
      ASSERT_GE(at, 0) << U8(name);
      table->GetField(at)->GetFieldInfo()->SetSelected(1);
      ASSERT_EQ(cursor->SetFieldValue(at, &value), 1) << U8(name);
    }
    ASSERT_EQ(cursor->Update(1), 1);
  }

  // One bulk batch of kr_items rows from..to (inclusive); duplicate repeats an earlier key at the end.
  int ItemsBatch(CKRRecordset* cursor, CKRTable* table, int from, int to, int duplicate = 0) {
    // For example, 2501 to 4000 with duplicate 7 gives 1501 ids: the 1500 new ones and then 7. A
    // duplicate of 0 means none, so 0 cannot be used as a repeated key.
    std::vector<int> ids;
    for (int id = from; id <= to; ++id) ids.push_back(id);
    if (duplicate) ids.push_back(duplicate);
    const int n = table->GetFieldCount();
    // All rows get their full size before any pointer is taken. The list keeps bare pointers into
    // these vectors, so none of them may be resized until the cursor has let go of the list.
    std::vector<std::vector<CKRVariant>> rows(ids.size(), std::vector<CKRVariant>(static_cast<size_t>(n)));
    CKRBulkRowList list;
    for (size_t r = 0; r < ids.size(); ++r) {
      cursor->AddBulk(rows[r].data());
      // Each value derives from the id so that it can be checked later: id 9 gives "name 2", 9.25
      // and "Жук ' 9". Names repeat every seven ids, which gives the sorting test its ties, and
      // the apostrophe puts quoting to work.
      rows[r][0].SetText(Num(ids[r]).c_str(), DT_NUMBER);
      rows[r][1].SetText((u"name " + Num(ids[r] % 7)).c_str(), DT_STRING);
      rows[r][2].SetText((Num(ids[r]) + u".25").c_str(), DT_NUMBER);
      rows[r][3].SetText((u"Жук ' " + Num(ids[r])).c_str(), DT_STRING);
      list.push_back(rows[r].data());
    }
    // Earlier single-row inserts may have left some columns unselected on this table, and a batch
    // here writes all of them.
    for (int i = 0; i < n; ++i) table->GetField(i)->GetFieldInfo()->SetSelected(1);
    cursor->SetBulkRows(list);
    int result = 0;
    try {
      result = cursor->Update(1);
    } catch (...) {
      // The cursor still points into rows, which is destroyed as the exception leaves this
      // function, so the list is cleared before rethrowing. This also leaves the cursor ready for
      // another batch.
      cursor->ClearBulkRows();
      throw;
    }
    cursor->ClearBulkRows();
    return result;
  }

  // Writes ids 1 to count in a single batch, using its own table and cursor so that the caller's
  // objects keep their state. The tables must have been created with Items() first.
  void FillItems(int count) {
    Table items;
    LiveTable(items, u"kr_items");
    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(items.get(), nullptr, 0);
    ASSERT_EQ(ItemsBatch(cursor.get(), items.get(), 1, count), 1);
    ASSERT_EQ(Count(u"kr_items"), count);
  }

  // The ids of the rows the cursor holds, from where it stands.
  static std::vector<long long> Ids(CKRRecordset* cursor, int column = 0) {
    std::vector<long long> ids;
    // The guard ends the loop if a cursor fails to reach its end; the id list then comes out wrong
    // and the caller's comparison fails instead of the test hanging.
    for (int guard = 0; !cursor->GetEOF() && guard < 100000; ++guard) {
      CKRVariant* v = cursor->GetFieldValue(column);
      // A NULL or a text that is no number becomes -1, which none of the expected lists contains,
      // so a bad value shows up as a mismatch rather than a shorter list.
      auto n = v && !v->IsNull() ? kr::ParseInt(v->GetText()) : std::nullopt;
      ids.push_back(n ? static_cast<long long>(*n) : -1);
      if (!cursor->MoveNext()) break;
    }
    return ids;
  }

  // Filled by CreateTables, so Described may be called only after it. The infos Described returns
  // belong to this object and live as long as it does.
  DatabaseInfo described_;
};

// Both ends are included: 11 to 15 gives five ids. The result is empty when from is greater than
// to.
std::vector<long long> Range(long long from, long long to) {
  std::vector<long long> v;
  for (long long i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// The parts of a shape the PostgreSQL-based engine cannot report as SQL Server
// does: its catalog views call every index nonclustered and hold no filter,
// its sys.columns gives key column names in lower case, and it reports a text
// default as a PostgreSQL expression.
const char* const kBabelfishCatalog =
    "Babelfish reports every index as nonclustered and without filter, key column names in lower case and text "
    "defaults as PostgreSQL expressions: those parts were not compared";

// Takes the lines by value and must be applied to both sides of a comparison, since it removes
// parts of the expected shape as well as of the one read back.
Texts WithoutBabelfishCatalogGaps(Texts lines) {
  for (std::string& l : lines) {
    if (l.rfind("column ", 0) == 0) {
      // Only text defaults are cut, from the word DEFAULT to the end of the line; a default such
      // as getdate() is still compared. Column lines then skip the cuts meant for indexes and
      // keys.
      const size_t d = l.find(" DEFAULT N'");
      if (d != std::string::npos) l.erase(d);
      continue;
    }
    // Ten characters are the word with its leading space, so "primary key clustered (Id)" becomes
    // "primary key (Id)". The space also keeps the search from matching inside "nonclustered".
    if (const size_t c = l.find(" clustered"); c != std::string::npos) l.erase(c, 10);
    if (const size_t w = l.find(" WHERE "); w != std::string::npos) l.erase(w);
    if (l.rfind("foreign key", 0) == 0) std::transform(l.begin(), l.end(), l.begin(), ::tolower);
  }
  // Columns come first in a shape and keep their order, so a wrong column order still fails. The
  // index and key lines after them are sorted, because the cuts above may have changed how they
  // compare and their order carries no meaning.
  auto firstKey = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("column ", 0) != 0; });
  std::sort(firstKey, lines.end());
  return lines;
}

TEST_F(LiveRoadTest, TablesCreatedFromDescriptionsReadBackAsDescribed) {
  Guarded([&] {
    CreateTables({Parent(), Kinds(), Child()});
    // The table set that did the creating must be able to find the last new table itself, before
    // the tables are read afresh below.
    ASSERT_EQ(tables_->MoveTo(u"kr_child"), 1);
    for (const KRString name : {u"kr_parent", u"kr_kinds", u"kr_child"}) {
      SCOPED_TRACE(U8(name));
      Table live;
      LiveTable(live, name);
      CKRTableInfo* read = live->GetTableInfo();
      ASSERT_NE(read, nullptr);
      if (IsBabelfish())
        EXPECT_EQ(WithoutBabelfishCatalogGaps(Shape(read)), WithoutBabelfishCatalogGaps(Shape(Described(name))));
      else
        EXPECT_EQ(Shape(read), Shape(Described(name)));
    }
    // The skip comes after the comparisons, so the parts that can be compared still are. A failure
    // recorded above outweighs the skip in the test's result.
    if (IsBabelfish()) GTEST_SKIP() << kBabelfishCatalog;
  });
}

// The time types' default of seven fraction digits is kept as such.
TEST_F(LiveRoadTest, SevenDigitTimesReadBackWithTheirScale) {
  Guarded([&] {
    if (IsBabelfish()) GTEST_SKIP() << "Babelfish keeps at most six fraction digits of TIME, DATETIME2 and DATETIMEOFFSET";
    TableDescription t;
    t.name = u"kr_times";
    // For the time types the number of fraction digits goes in the length position, not in scale,
    // as with c_time in Kinds().
    t.columns = {{u"Id", u"INT", 0, 0, 0},
                 {u"t7", u"TIME", 7},
                 {u"dt7", u"DATETIME2", 7},
                 {u"dto7", u"DATETIMEOFFSET", 7}};
    t.indexes = {{u"PK_kr_times", {{u"Id"}}, 1, 1, 1}};
    CreateTables({t});
    Table live;
    LiveTable(live, u"kr_times");
    EXPECT_EQ(Shape(live->GetTableInfo()), Shape(Described(u"kr_times")));
  });
}

// SQL Server's filtered unique index lets many rows hold NULL but refuses a
// second equal value; the foreign keys' actions hold on the live tables.
TEST_F(LiveRoadTest, KeysAndIndexesHoldOnTheLiveTables) {
  Guarded([&] {
    CreateTables({Parent(), Kinds(), Child()});
    // The identity column numbers these rows 1, 2 and 3. Two NULL regions must be accepted
    // together, which an unfiltered unique index on SQL Server would refuse.
    Run(u"INSERT INTO [dbo].[kr_parent] ([Code],[Region]) VALUES (N'a', NULL), (N'b', NULL), (N'c', N'north')");
    // The first refusal comes from the region index, as "north" is taken, and the second from the
    // code index, as "a" is taken. Each row breaks just one of the two, so neither index can hide
    // the absence of the other.
    EXPECT_THROW(Run(u"INSERT INTO [dbo].[kr_parent] ([Code],[Region]) VALUES (N'd', N'north')"), CKRException);
    EXPECT_THROW(Run(u"INSERT INTO [dbo].[kr_parent] ([Code],[Region]) VALUES (N'a', N'south')"), CKRException);
    Run(u"INSERT INTO [dbo].[kr_kinds] ([Id],[ParentId]) VALUES (10, 1)");
    // Note is left out of all three rows, so the server fills in the default. Reading it back
    // shows that the apostrophe in "It's" survived table creation.
    Run(u"INSERT INTO [dbo].[kr_child] ([ParentId],[LineNo],[KindId]) VALUES (1, 1, 10), (1, 2, 10), (2, 1, NULL)");
    EXPECT_EQ(Scalar(u"SELECT [Note] FROM [dbo].[kr_child] WHERE [ParentId] = 2"), u"It's");
    Run(u"DELETE FROM [dbo].[kr_kinds] WHERE [Id] = 10");
    // Two rows pointed at kind 10 and lost it through SET NULL; the third had no kind from the
    // start, which makes three.
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM [dbo].[kr_child] WHERE [KindId] IS NULL"), u"3");
    Run(u"DELETE FROM [dbo].[kr_parent] WHERE [Id] = 1");
    EXPECT_EQ(Count(u"kr_child"), 1);
  });
}

TEST_F(LiveRoadTest, RowsWrittenOneByOneKeepTheirValues) {
  Guarded([&] {
    CreateTables({Items(), Auto()});
    Table items;
    LiveTable(items, u"kr_items");
    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(items.get(), nullptr, 0);
    // The note has 5000 characters, more than the 4000 that NVARCHAR(n) can declare, so it shows
    // whether long text arrives uncut. LEN below checks this without fetching the text.
    InsertOne(cursor.get(), items.get(),
              {{u"Id", Value(u"1", DT_NUMBER)}, {u"Name", Value(u"Ann O'Brien", DT_STRING)},
               {u"Amount", Value(u"12.34", DT_NUMBER)}, {u"Note", Value(KRString(5000, u'ж'), DT_STRING)}});
    // Amount and Note are not given and must be NULL afterwards, with nothing carried over from
    // the first row. The emoji takes two UTF-16 units, so a conversion that splits surrogate pairs
    // would damage it.
    InsertOne(cursor.get(), items.get(), {{u"Id", Value(u"2", DT_NUMBER)}, {u"Name", Value(u"東京 🎉", DT_STRING)}});
    auto rows = Query(u"SELECT [Id],[Name],[Amount],LEN([Note]) FROM [dbo].[kr_items] ORDER BY [Id]");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{u"1", u"Ann O'Brien", u"12.34", u"5000"}));
    EXPECT_EQ(rows[1], (Row{u"2", u"東京 🎉", std::nullopt, std::nullopt}));

    // An identity column takes the server's values unless the row gives one.
    Table autoTable;
    LiveTable(autoTable, u"kr_auto");
    Recordset autoCursor;
    ASSERT_EQ(GetDBRecordSet(&autoCursor.p), KR_S_OK);
    autoCursor->Create(autoTable.get(), nullptr, 0);
    // Without Id among the values its column stays unselected, and the server assigns 1. The next
    // row gives 42, which SQL Server accepts for an identity column only while IDENTITY_INSERT is
    // on.
    InsertOne(autoCursor.get(), autoTable.get(), {{u"Name", Value(u"first", DT_STRING)}});
    InsertOne(autoCursor.get(), autoTable.get(), {{u"Id", Value(u"42", DT_NUMBER)}, {u"Name", Value(u"given", DT_STRING)}});
    rows = Query(u"SELECT [Id],[Name] FROM [dbo].[kr_auto] ORDER BY [Id]");
    EXPECT_EQ(rows, (std::vector<Row>{{u"1", u"first"}, {u"42", u"given"}}));
  });
}

// A batch longer than one statement takes is split, and arrives whole; a batch
// that fails leaves none of its rows, so the host can send it again.
TEST_F(LiveRoadTest, BulkBatchesArriveWholeOrNotAtAll) {
  Guarded([&] {
    CreateTables({Items(), Auto()});
    Table items;
    LiveTable(items, u"kr_items");
    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(items.get(), nullptr, 0);
    // SQL Server takes at most 1000 rows in the VALUES list of one INSERT, so 2500 rows are well
    // past what one such statement holds.
    ASSERT_EQ(ItemsBatch(cursor.get(), items.get(), 1, 2500), 1);
    EXPECT_EQ(Count(u"kr_items"), 2500);
    // Recomputes note and amount from each id on the server, so a row whose values were mixed up
    // with another's is not counted. The doubled apostrophe is the literal's escape for a single
    // one.
    EXPECT_EQ(Scalar(u"SELECT COUNT(DISTINCT [Id]) FROM [dbo].[kr_items] WHERE [Note] = N'Жук '' ' + CAST([Id] AS "
                     u"NVARCHAR(10)) AND [Amount] = [Id] + 0.25"),
              u"2500");

    // 1500 new rows and, last, a key already there: the server refuses the last statement.
    bool refused = false;
    try {
      refused = ItemsBatch(cursor.get(), items.get(), 2501, 4000, 7) == 0;
    } catch (const CKRException&) {
      refused = true;
    }
    EXPECT_TRUE(refused) << "a batch holding a duplicate key was reported as written";
    // The count is the real check: statements before the refused one had already inserted rows,
    // and these must have been undone too.
    EXPECT_EQ(Count(u"kr_items"), 2500) << "rows of the refused batch stayed";
    // Sent again without the duplicate, the batch arrives.
    ASSERT_EQ(ItemsBatch(cursor.get(), items.get(), 2501, 4000), 1);
    EXPECT_EQ(Count(u"kr_items"), 4000);
  });
}

// Whether identity values are given is decided over the whole batch: a batch
// that mixes given and missing values is refused before anything is sent.
TEST_F(LiveRoadTest, BulkBatchMixingGivenAndMissingIdentityValuesIsRefused) {
  Guarded([&] {
    CreateTables({Items(), Auto()});
    Table autoTable;
    LiveTable(autoTable, u"kr_auto");
    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(autoTable.get(), nullptr, 0);
    // Two rows of two columns, matching the order in Auto(): Id at 0 and Name at 1. They are
    // declared outside the loop because the list points into them until it is cleared.
    std::vector<std::vector<CKRVariant>> rows(2, std::vector<CKRVariant>(2));
    CKRBulkRowList list;
    for (size_t r = 0; r < 2; ++r) {
      cursor->AddBulk(rows[r].data());
      rows[r][1].SetText(r == 0 ? u"missing" : u"given", DT_STRING);
      list.push_back(rows[r].data());
    }
    // Only the second row gets an Id, while the column is selected for the whole batch. That is
    // the mixture under test.
    rows[1][0].SetText(u"42", DT_NUMBER);
    for (int i = 0; i < 2; ++i) autoTable->GetField(i)->GetFieldInfo()->SetSelected(1);
    cursor->SetBulkRows(list);
    EXPECT_THROW(cursor->Update(1), CKRException);
    // EXPECT_THROW catches the exception, so this line is reached and the cursor drops its
    // pointers before rows goes out of scope.
    cursor->ClearBulkRows();
    EXPECT_EQ(Count(u"kr_auto"), 0);
  });
}

// Runs every TEST_P below once per cursor location. Rows are written through the fixture's own
// connection and read through a second one opened with the parameter.
class LiveChunks : public LiveRoadTest, public ::testing::WithParamInterface<CursorLocation> {};

// Every row exactly once, in key order, whether the server's recordset knows
// its row count (client cursor) or streams with an unknown count (server cursor).
TEST_P(LiveChunks, EveryRowOnceInKeyOrder) {
  Guarded([&] {
    CreateTables({Items()});
    FillItems(25);
    // Objects are destroyed in reverse order of declaration. The connection comes first, then the
    // table set made on it, then the table made on the set, so each is released before what it was
    // created from.
    Connection c;
    Open(c, GetParam());
    TableSet tables;
    ASSERT_EQ(GetDBTableSet(&tables.p), KR_S_OK);
    tables->Create(c.get());
    Table items;
    ASSERT_EQ(GetDBTable(&items.p), KR_S_OK);
    items->Create(tables.get(), u"kr_items", schema_, 0);

    // The sizes cover the edges for 25 rows: 7 leaves a last chunk of four, 5 divides evenly so
    // the end falls on a chunk boundary, 1 gives the most calls, and 100 holds everything at once.
    for (unsigned chunk : {7u, 5u, 1u, 100u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      Recordset cursor;
      ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
      cursor->SetQuantizationParameters(chunk);
      cursor->Create(items.get(), nullptr, 0);
      std::vector<long long> all;
      int calls = 0;
      // A result of 0 means no further chunk, yet the rows of that call are still collected. One
      // row per chunk needs about 25 calls, so 60 is ample for a correct read and still stops one
      // that does not end.
      for (int more = 1; more && calls < 60; ++calls) {
        more = cursor->GetNextRecordset(items.get(), nullptr, 1);
        auto ids = Ids(cursor.get());
        all.insert(all.end(), ids.begin(), ids.end());
      }
      ASSERT_LT(calls, 60) << "the chunked read did not end";
      EXPECT_EQ(all, Range(1, 25));
    }

    // Ordered by a column with repeated values (descending), then by the key.
    Recordset sorted;
    ASSERT_EQ(GetDBRecordSet(&sorted.p), KR_S_OK);
    // Chunks of four cut through groups of equal names. The first holds 6, 13, 20 and 5, so the
    // second must go on inside the "name 5" group with 12; continuing by name alone would repeat
    // or lose rows.
    sorted->SetQuantizationParameters(4);
    sorted->Create(items.get(), nullptr, 0);
    ASSERT_EQ(sorted->SetSort(u"Name", 0), 1);
    std::vector<long long> all;
    int calls = 0;
    for (int more = 1; more && calls < 60; ++calls) {
      more = sorted->GetNextRecordset(items.get(), nullptr, 1);
      auto ids = Ids(sorted.get());
      all.insert(all.end(), ids.begin(), ids.end());
    }
    std::vector<long long> expected = Range(1, 25);
    // Rebuilds the order from the rule ItemsBatch uses for names. The remainder is a single digit,
    // so comparing texts gives the same order as comparing numbers; equal names fall back to the
    // ascending id.
    std::stable_sort(expected.begin(), expected.end(), [](long long a, long long b) {
      const std::string na = "name " + std::to_string(a % 7), nb = "name " + std::to_string(b % 7);
      return na != nb ? na > nb : a < b;
    });
    EXPECT_EQ(all, expected);
  });
}

TEST_P(LiveChunks, WholeTablesAndWindowsGiveTheirRows) {
  Guarded([&] {
    CreateTables({Items()});
    FillItems(25);
    Connection c;
    Open(c, GetParam());
    TableSet tables;
    ASSERT_EQ(GetDBTableSet(&tables.p), KR_S_OK);
    tables->Create(c.get());
    Table items;
    ASSERT_EQ(GetDBTable(&items.p), KR_S_OK);
    items->Create(tables.get(), u"kr_items", schema_, 0);

    Recordset whole;
    ASSERT_EQ(GetDBRecordSet(&whole.p), KR_S_OK);
    whole->Create(items.get(), nullptr, 0);
    // With 0 as the last argument one call gives the whole table instead of a chunk.
    whole->GetNextRecordset(items.get(), nullptr, 0);
    auto ids = Ids(whole.get());
    // No order was asked for here, so the ids are sorted before comparing; only completeness is
    // checked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, Range(1, 25));

    Recordset window;
    ASSERT_EQ(GetDBRecordSet(&window.p), KR_S_OK);
    // Skips 10 rows and takes 5, giving ids 11 to 15. The window needs an ordering column to be
    // well defined, and its rows are there after Create, with no call to GetNextRecordset.
    window->Create(items.get(), nullptr, 10, 5, u"[Id]");
    EXPECT_EQ(Ids(window.get()), Range(11, 15));
    Recordset last;
    ASSERT_EQ(GetDBRecordSet(&last.p), KR_S_OK);
    // Ten rows are asked for after skipping 20, but only five remain, so a window past the end is
    // shortened rather than refused.
    last->Create(items.get(), nullptr, 20, 10, u"[Id]");
    EXPECT_EQ(Ids(last.get()), Range(21, 25));
  });
}

INSTANTIATE_TEST_SUITE_P(BothCursorLocations, LiveChunks, ::testing::Values(CL_CLIENT, CL_SERVER),
                         [](const ::testing::TestParamInfo<CursorLocation>& info) {
                           // GoogleTest adds this text to the test name, where only letters,
                           // digits and underscores are allowed.
                           return std::string(info.param == CL_SERVER ? "ServerCursor" : "ClientCursor");
                         });

TEST_F(LiveRoadTest, RowsAreEditedAndDeletedByTheirKey) {
  Guarded([&] {
    CreateTables({Items()});
    FillItems(5);
    Table items;
    LiveTable(items, u"kr_items");
    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(items.get(), nullptr, 0);
    cursor->GetNextRecordset(items.get(), nullptr, 0);
    // To the row with Id 3.
    for (int guard = 0; !cursor->GetEOF() && guard < 10; ++guard) {
      if (KRString(cursor->GetFieldValue(0)->GetText()) == u"3") break;
      cursor->MoveNext();
    }
    ASSERT_FALSE(cursor->GetEOF());
    ASSERT_EQ(cursor->Edit(), 1);
    // The quote and the closing bracket are the characters that end a text literal and a quoted
    // name in T-SQL, so the value shows whether both pass through an edit unharmed.
    CKRVariant name = Value(u"O'Neil ]", DT_STRING);
    ASSERT_EQ(cursor->SetFieldValue(u"Name", &name), 1);
    ASSERT_EQ(cursor->Update(1), 1);
    EXPECT_EQ(Scalar(u"SELECT [Name] FROM [dbo].[kr_items] WHERE [Id] = 3"), u"O'Neil ]");
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM [dbo].[kr_items] WHERE [Name] = N'O''Neil ]'"), u"1");

    // The cursor still stands on row 3 after the update, so this deletes the row just edited. The
    // two checks show that it went and that nothing else did.
    EXPECT_EQ(cursor->DeleteRecord(), 1);
    EXPECT_EQ(Count(u"kr_items"), 4);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM [dbo].[kr_items] WHERE [Id] = 3"), u"0");
  });
}

// The three triggers record each changed key once; the history is read in
// chunks and consumed row by row, as a synchronisation does.
TEST_F(LiveRoadTest, TrackingTriggersRecordChangesReadInChunks) {
  Guarded([&] {
    CreateTables({Items()});
    FillItems(3);
    // The history store from the connection's own descriptions.
    CKRTableInfo* history = connection_->CreateHistoryStoreTableInfo();
    ASSERT_NE(history, nullptr);
    for (CKRFieldInfo* f : {connection_->CreateTimeMarkFieldInfo(), connection_->CreateTableNameFieldInfo(),
                            connection_->CreatePrimaryKeySrcDataFieldInfo(),
                            connection_->CreatePrimaryKeyDestDataFieldInfo(), connection_->CreateRecordStateFieldInfo()}) {
      ASSERT_NE(f, nullptr);
      history->AddField(f);
    }
    CKRIndexInfo* key = connection_->CreatePrimaryKeyIndexInfo();
    ASSERT_NE(key, nullptr);
    // The key spans the table name and the source key text, so the store can hold just one row per
    // changed key of a table.
    for (const char16_t* name : {u"table_name", u"pk_date_src"}) {
      CKRFieldInfo* f = history->GetFieldByName(name);
      CKRIndexFieldInfo* entry = nullptr;
      ASSERT_EQ(GetDBIndexFieldInfo(f ? f->GetID() : KRString(), 1, 0, 0, &entry), KR_S_OK);
      entry->SetFieldName(name);
      key->AddIndexField(entry);
    }
    history->AddIndex(key);
    // The schema can be set only through the SQL Server type, and it has to be in place before the
    // table is created below.
    if (auto* sql = dynamic_cast<CKRMSSQLTableInfo*>(history)) sql->SetTableSchema(schema_);
    described_->AddTable(history);
    ASSERT_EQ(tables_->AddTableEx(history, 1), 1);

    Table items;
    LiveTable(items, u"kr_items");
    std::vector<KRString> names = {u"kr_items_ins", u"kr_items_upd", u"kr_items_del"};
    try {
      items->CreateInsertTrigger(names[0], 0);
      items->CreateUpdateTrigger(names[1], 0);
      items->CreateDeleteTrigger(names[2], 0);
    } catch (CKRException& e) {
      // Only this one known refusal turns into a skip, and only on that engine; any other error is
      // rethrown and fails the test.
      if (IsBabelfish() && kr::Contains(e.GetErrMessage(), u"COLLATE in ALTER TABLE ALTER COLUMN"))
        GTEST_SKIP() << "Babelfish refuses COLLATE in ALTER TABLE ... ALTER COLUMN, which SQL Server takes: "
                     << U8(e.GetErrMessage());
      throw;
    }
    for (KRString& n : names) EXPECT_EQ(items->IsExistTrigger(n), 1) << U8(n);

    Recordset cursor;
    ASSERT_EQ(GetDBRecordSet(&cursor.p), KR_S_OK);
    cursor->Create(items.get(), nullptr, 0);
    // These rows pass through the insert trigger. Ids 1 to 3 were written before the triggers
    // existed, so by themselves they leave no history.
    for (int id : {100, 101, 102})
      InsertOne(cursor.get(), items.get(), {{u"Id", Value(Num(id), DT_NUMBER)}, {u"Name", Value(u"new", DT_STRING)}});
    Run(u"UPDATE [dbo].[kr_items] SET [Name] = N'changed' WHERE [Id] = 1");
    Run(u"DELETE FROM [dbo].[kr_items] WHERE [Id] IN (2, 102)");
    // A statement of several rows records each of them.
    Run(u"UPDATE [dbo].[kr_items] SET [Amount] = [Amount] + 1 WHERE [Id] IN (3, 100)");

    Table store;
    LiveTable(store, u"history_store");
    std::map<std::string, std::string> recorded;  // key text -> state
    int chunks = 0;
    // Each row is deleted once read, so the next call starts with what is left: five records come
    // as two, two and one. The bound stops the loop if deleting has no effect.
    for (; chunks < 20; ++chunks) {
      Recordset changes;
      ASSERT_EQ(GetDBRecordSet(&changes.p), KR_S_OK);
      if (changes->GetNextRecordsetHistoryChunk(store.get(), nullptr, 2, u"timemark", u"") == 0) break;
      int inChunk = 0;
      for (int guard = 0; !changes->GetEOF() && guard < 10; ++guard) {
        const std::string table = U8(changes->GetFieldValue(u"table_name")->GetText());
        EXPECT_EQ(table, "kr_items");
        const std::string keyText = U8(changes->GetFieldValue(u"pk_date_src")->GetText());
        EXPECT_EQ(recorded.count(keyText), 0u) << keyText << " read twice";
        recorded[keyText] = U8(changes->GetFieldValue(u"record_state")->GetText());
        ++inChunk;
        // The record is deleted while the cursor stands on it, and the cursor must still be able
        // to move to the next row of the chunk.
        EXPECT_EQ(changes->DeleteRecord(), 1);
        if (!changes->MoveNext()) break;
      }
      EXPECT_LE(inChunk, 2);
      if (inChunk == 0) break;
    }
    // Both breaks leave the counter below 20, so reaching 20 means the loop ran out of tries with
    // records still coming.
    ASSERT_LT(chunks, 20) << "the history never ran dry";
    // State 1 is an insert, 2 an update and 3 a delete. Id 100 was inserted and then updated and
    // stays 1, since the receiver has yet to see it; id 102 was inserted and deleted and leaves no
    // record at all.
    EXPECT_EQ(recorded, (std::map<std::string, std::string>{{"<Id>1</Id>", "2"},
                                                            {"<Id>2</Id>", "3"},
                                                            {"<Id>3</Id>", "2"},
                                                            {"<Id>100</Id>", "1"},
                                                            {"<Id>101</Id>", "1"}}));
    EXPECT_EQ(Count(u"history_store"), 0);

    for (KRString& n : names) items->DropTrigger(n);
    for (KRString& n : names) EXPECT_EQ(items->IsExistTrigger(n), 0) << U8(n);
  });
}

TEST_F(LiveRoadTest, ColumnTypesLengthsAndNullabilityAreAltered) {
  Guarded([&] {
    if (IsBabelfish())
      GTEST_SKIP() << "Babelfish refuses NULL or NOT NULL in ALTER TABLE ... ALTER COLUMN, which SQL Server takes";
    CreateTables({Items()});
    FillItems(3);
    Table items;
    LiveTable(items, u"kr_items");
    CKRField* name = items->GetField(items->GetFieldIndexByName(u"Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->SetSQLLength(80, 0, 1), 1);
    // The field is looked up again after the change, so the test does not depend on the earlier
    // pointer outliving it.
    name = items->GetField(items->GetFieldIndexByName(u"Name"));
    // NOT NULL can be set because FillItems gave every row a name; SQL Server refuses it for a
    // column that holds NULLs.
    EXPECT_EQ(name->SetNullable(0, 1), 1);
    CKRField* amount = items->GetField(items->GetFieldIndexByName(u"Amount"));
    EXPECT_EQ(amount->SetSQLType(u"DECIMAL", 14, 4, 1), 1);
    // Read afresh, so the shape below comes from the server's catalog and not from what the
    // altered objects remember.
    LiveTable(items, u"kr_items");
    EXPECT_EQ(Shape(items->GetTableInfo()),
              (Texts{"column Id INT NOT NULL", "column Name NVARCHAR(80) NOT NULL", "column Amount DECIMAL(14,4) NULL",
                     "column Note NVARCHAR(MAX) NULL", "primary key clustered (Id)"}));
    // 2.25 gains two zeros from the new scale of 4, which shows that the data was converted and
    // kept.
    EXPECT_EQ(Scalar(u"SELECT [Amount] FROM [dbo].[kr_items] WHERE [Id] = 2"), u"2.2500");
    EXPECT_EQ(Scalar(u"SELECT [Name] FROM [dbo].[kr_items] WHERE [Id] = 2"), u"name 2");
  });
}

TEST_F(LiveRoadTest, ColumnsAreAddedRenamedAndRemoved) {
  Guarded([&] {
    CreateTables({Items()});
    FillItems(3);
    Table items;
    LiveTable(items, u"kr_items");
    EXPECT_EQ(items->RenameField(u"Note", u"Remark", 1), 1);

    CKRFieldInfo* extra = nullptr;
    ASSERT_EQ(GetDBFieldInfo(&extra), KR_S_OK);
    extra->SetName(u"Extra");
    extra->SetSQLType(u"INT");
    extra->SetNULLable(1);
    // EXPECT rather than ASSERT lets the test go on to free extra when adding fails. The caller
    // frees it either way.
    EXPECT_EQ(items->AddFieldEx(extra, 1), 1);
    FreeDBFieldInfo(&extra);

    LiveTable(items, u"kr_items");
    Texts expected{"column Id INT NOT NULL", "column Name NVARCHAR(40) NULL", "column Amount DECIMAL(10,2) NULL",
                   "column Remark NVARCHAR(MAX) NULL", "column Extra INT NULL", "primary key clustered (Id)"};
    if (IsBabelfish())
      EXPECT_EQ(WithoutBabelfishCatalogGaps(Shape(items->GetTableInfo())), WithoutBabelfishCatalogGaps(expected));
    else
      EXPECT_EQ(Shape(items->GetTableInfo()), expected);
    // The renamed column still holds its text, so the rename did not replace it with a new, empty
    // column.
    EXPECT_EQ(Scalar(u"SELECT [Remark] FROM [dbo].[kr_items] WHERE [Id] = 2"), u"Жук ' 2");

    EXPECT_EQ(items->RemoveField(u"Extra", 1), 1);
    LiveTable(items, u"kr_items");
    EXPECT_EQ(items->GetFieldIndexByName(u"Extra"), -1);
    EXPECT_EQ(items->GetFieldCount(), 4);
  });
}

TEST_F(LiveRoadTest, EverythingIsDropped) {
  Guarded([&] {
    CreateTables({Parent(), Kinds(), Child(), Items()});
    // SQL Server refuses to drop a table that a foreign key refers to, so kr_child goes first,
    // then kr_kinds, then kr_parent. kr_items has no keys and may go at any point.
    for (const KRString name : {u"kr_child", u"kr_kinds", u"kr_parent", u"kr_items"})
      EXPECT_EQ(tables_->RemoveTable(name, 1), 1) << U8(name);
    // Two checks follow: the library's own list must be at its end right after moving to the first
    // entry, and the server must count no base tables.
    tables_->MoveFirst();
    EXPECT_EQ(tables_->GetEOF(), 1) << "a table is left: " << U8(tables_->GetTableName());
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE'"), u"0");

    // The table set goes before the connection it works on. The connection must be closed because
    // SQL Server does not drop a database that is in use.
    tables_.reset();
    connection_.reset();
    // The dropping connection must not itself stand in the database it drops, so it moves to
    // master first.
    admin_->SelectDB(u"master");
    admin_->DeleteDB(database_, 0);
    // The database is gone, so the flag must no longer say that there is one to drop.
    created_ = false;
    EXPECT_EQ(admin_->ExistDB(database_), 0);
  });
}

}  // namespace
