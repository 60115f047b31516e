// Reading paths of the table data cursor when the recordset does not know
// its count: server-side rows stream forward with a record count of -1, so
// every path must decide from the rows themselves.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <tuple>

#include "data/RecordsetFixture.h"
#include "frame/KRFormat.h"

using namespace krtest;
using kr::ado::Variant;

namespace {

std::vector<Col> IdName() { return {{u"Id", u"int"}, {u"Name", u"nvarchar", true, 50}}; }
std::vector<Idx> PrimaryKey(std::vector<KRString> columns) { return {{u"PK_T", std::move(columns), true, true}}; }

// The range includes both ends and is empty when first is above last: (4, 3) gives no rows, which
// is the answer for a continuation after the last of 3 rows. Id 3 is named n3.
ResultSet IdRows(ResultSet r, int first, int last) {
  for (int i = first; i <= last; ++i) r.Row({Variant::I4(i), Variant::Bstr(KRFormat(u"n%d", i))});
  return r;
}

int64_t CurrentId(CKRMSSQLRecordset& cursor) { return kr::LeadingInt(cursor.GetFieldValue(0)->GetText()); }

// The chunk statement for ids above `after` (0: the first chunk).
KRString ChunkStatement(int size, int after) {
  // The text is compared character by character with what the cursor sent, so the runs of spaces
  // and the trailing one belong to it. ChunkStatement(2, 0) has no WHERE clause, ChunkStatement(2,
  // 2) asks for [Id] > 2.
  if (after == 0) return KRFormat(u"select top %d * from [sales].[T]   ORDER BY [Id] ", size);
  return KRFormat(u"select top %d * from [sales].[T]   WHERE [Id] > %d  ORDER BY [Id] ", size, after);
}

}  // namespace

// ---------------------------------------------------------------- chunks

struct ChunkCase {
  const char* name;
  int rows;   // ids 1..rows in the table
  int size;   // chunk size
  int reads;  // rows the caller reads of each chunk (0: all)
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class RecordsetStreamChunkTest : public RecordsetTest,
                                 public ::testing::WithParamInterface<std::tuple<ChunkCase, CursorLocation>> {
 protected:
  void SetUp() override { location = std::get<1>(GetParam()); }
};

// The fake answers every chunk statement as the server would: the rows
// after the continuation, at most the chunk size of them.
TEST_P(RecordsetStreamChunkTest, EveryRowComesOnceAndTheWalkEnds) {
  const ChunkCase& c = std::get<0>(GetParam());
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(static_cast<unsigned>(c.size));
  // The loop runs up to after == rows, because a walk that has read the last row may still ask
  // what follows. With 3 rows in chunks of 2 the answers are ids 1-2 after 0, 2-3 after 1, 3 after
  // 2 and none after 3.
  for (int after = 0; after <= c.rows; ++after)
    server.On(ChunkStatement(c.size, after), IdRows(Rows(), after + 1, std::min(c.rows, after + c.size)));

  std::vector<int64_t> seen;
  int calls = 0;
  // The bound turns a walk that starts over or never reports its end into a failure instead of a
  // hang: 7 rows allow 24 calls, an empty table 3.
  for (int result = 1; result == 1 && calls < 3 * c.rows + 3; ++calls) {
    // A result of 0 may still come with rows, since a client-side cursor reports 0 together with
    // its short last chunk. The rows are therefore read before the loop condition looks at the
    // result.
    result = cursor.GetNextRecordset(&table, nullptr, 1);
    int read = 0;
    while (!cursor.GetEOF()) {
      seen.push_back(CurrentId(cursor));
      // Stopping here leaves the cursor on the row just read, with no MoveNext after it. With 7
      // rows, chunks of 3 and 2 reads per chunk, the walk continues after ids 2, 4 and 6, so id 3,
      // fetched but not read in the first chunk, comes again at the head of the second.
      if (c.reads != 0 && ++read == c.reads) break;
      cursor.MoveNext();
    }
  }
  ASSERT_LT(calls, 3 * c.rows + 3) << "the chunked walk never ended";
  std::vector<int64_t> expected;
  for (int i = 1; i <= c.rows; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
  // A chunk opens once per continuation point: no statement repeats.
  const auto texts = server.Texts();
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i], texts[i - 1]) << kr::ToUtf8(texts[i]);
}

// The cases differ in what the last chunk reveals: 3 rows in chunks of 2 end with a short one, 4
// rows end with a full one whose size does not show that nothing follows. Chunks of one row are
// full each time, and the empty table has no last row to continue from.
INSTANTIATE_TEST_SUITE_P(
    Walks, RecordsetStreamChunkTest,
    ::testing::Combine(::testing::Values(ChunkCase{"ShortLastChunk", 3, 2, 0}, ChunkCase{"FullLastChunk", 4, 2, 0},
                                         ChunkCase{"OneChunk", 2, 5, 0}, ChunkCase{"EmptyTable", 0, 2, 0},
                                         ChunkCase{"ChunkOfOne", 3, 1, 0},
                                         ChunkCase{"CallerReadsPartOfEachChunk", 7, 3, 2}),
                       ::testing::Values(CL_CLIENT, CL_SERVER)),
    [](const ::testing::TestParamInfo<std::tuple<ChunkCase, CursorLocation>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == CL_SERVER ? "_server" : "_client");
    });

class RecordsetStreamTest : public RecordsetLocationTest {};
KRTEST_BOTH_LOCATIONS(RecordsetStreamTest);

// The continuation is the last row actually read, not the last row of a
// full chunk: a chunk of 3 rows read to its end under chunk size 2 (the
// streamed count is unknown) continues after row 3.
TEST_P(RecordsetStreamTest, ContinuationIsTheLastRowRead) {
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  cursor.SetQuantizationParameters(2);
  server.On(ChunkStatement(2, 0), IdRows(Rows(), 1, 2));
  server.On(ChunkStatement(2, 2), IdRows(Rows(), 3, 3));
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 1);
  EXPECT_EQ(CurrentId(cursor), 1);
  EXPECT_EQ(cursor.MoveNext(), 1);
  // MoveNext also returns 1 when it steps past the last row; it takes GetEOF to tell that the rows
  // are over.
  EXPECT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(cursor.GetEOF(), 1);
  // A short chunk: client-side cursors know it is the last, streamed ones
  // learn it by reading it to its end.
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), Streamed() ? 1 : 0);
  EXPECT_EQ(CurrentId(cursor), 3);
  cursor.MoveNext();
  // The streamed cursor has now read the short chunk to its end, so the next call must answer 0
  // from what it knows; the count taken here proves that it sends no further statement.
  const size_t sent = server.Statements().size();
  if (Streamed()) {
    EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 1), 0);
    EXPECT_EQ(cursor.GetEOF(), 1);
    EXPECT_EQ(server.Statements().size(), sent);
  }
  EXPECT_EQ(server.Texts().back(), ChunkStatement(2, 2));
}

// ---------------------------------------------------------------- history chunks

TEST_P(RecordsetStreamTest, HistoryChunkWithRowsSaysSo) {
  OpenTable(u"history_store", {{u"timemark", u"datetime"},
                               {u"table_name", u"nvarchar", false, 50},
                               {u"pk_date_src", u"nvarchar", false, 400},
                               {u"pk_date_dest", u"nvarchar", false, 400},
                               {u"record_state", u"smallint"}});
  ResultSet changes = Rows();
  changes.Row({Variant::Bstr(u"2020-01-02 03:04:05.997"), Variant::Bstr(u"orders"), Variant::Bstr(u"7"),
               Variant::Bstr(u"7"), Variant::I2(1)});
  changes.Row({Variant::Bstr(u"2020-01-02 03:04:06.000"), Variant::Bstr(u"orders"), Variant::Bstr(u"8"),
               Variant::Bstr(u"8"), Variant::I2(3)});
  server.OnMatch([](const KRString& t) { return Has(t, u"from [sales].[history_store]"); }, changes);
  ASSERT_EQ(cursor.GetNextRecordsetHistoryChunk(&table, nullptr, 100, u"timemark", u""), 1);
  // The streamed count is -1 although two rows are there, so the 1 returned above cannot rest on a
  // positive count.
  EXPECT_EQ(cursor.GetRecordCount(), Streamed() ? -1 : 2);
  std::vector<KRString> keys;
  // The walk has to begin with key 7: finding out whether the chunk has rows must not use up the
  // first one. Both conditions are needed, as MoveNext succeeds when it reaches the end.
  for (int ok = cursor.MoveFirst(); ok && !cursor.GetEOF(); ok = cursor.MoveNext())
    keys.push_back(cursor.GetFieldValue(2)->GetText());
  EXPECT_EQ(keys, (std::vector<KRString>{u"7", u"8"}));
}

TEST_P(RecordsetStreamTest, EmptyHistoryChunkSaysNone) {
  OpenTable(u"history_store", {{u"timemark", u"datetime"}, {u"table_name", u"nvarchar", false, 50}});
  // No row is added to the result, so the call has to return 0 and leave the cursor at the end.
  server.OnMatch([](const KRString& t) { return Has(t, u"from [sales].[history_store]"); }, Rows());
  EXPECT_EQ(cursor.GetNextRecordsetHistoryChunk(&table, nullptr, 100, u"timemark", u""), 0);
  EXPECT_EQ(cursor.GetEOF(), 1);
}

// ---------------------------------------------------------------- windows and whole reads

TEST_P(RecordsetStreamTest, WindowAndWholeReadsGiveTheirRows) {
  // Window reads use OFFSET, which SQL Server has had since 2012, so the version text served here
  // names a later one.
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2016"}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  server.OnMatch([](const KRString& t) { return Has(t, u"OFFSET 2 ROWS"); }, IdRows(Rows(), 3, 4));
  server.On(u"SELECT * FROM [sales].[T]", IdRows(Rows(), 1, 5));
  server.On(u"[sales].[T]", IdRows(Rows(), 1, 5));
  // Starts with MoveFirst so that the result does not depend on where the opening left the cursor.
  auto walk = [&] {
    std::vector<int64_t> ids;
    for (int ok = cursor.MoveFirst(); ok && !cursor.GetEOF(); ok = cursor.MoveNext()) ids.push_back(CurrentId(cursor));
    return ids;
  };
  // Skips 2 rows and takes 2, ordered by [Id]: ids 3 and 4 of 5.
  cursor.Create(&table, nullptr, 2, 2, u"[Id]");
  EXPECT_EQ(walk(), (std::vector<int64_t>{3, 4}));
  // Mode 0 reads the whole statement; its 0 means that no chunk follows, not that there are no
  // rows, as the five ids below show.
  EXPECT_EQ(cursor.GetNextRecordset(&table, nullptr, 0), 0);
  EXPECT_EQ(walk(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  cursor.Create(&table, 0);
  EXPECT_EQ(walk(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------- cursor location

struct OpeningCase {
  const char* name;
  // Opens the cursor by one path; the test looks at the statements this leaves in the log, not at
  // a return value.
  std::function<void(CKRMSSQLRecordset&, CKRMSSQLTable&)> open;
};

void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class RecordsetOpeningLocationTest
    : public RecordsetTest,
      public ::testing::WithParamInterface<std::tuple<OpeningCase, CursorLocation>> {
 protected:
  void SetUp() override { location = std::get<1>(GetParam()); }
};

// A new cursor follows the settings on whichever path it is first opened by.
TEST_P(RecordsetOpeningLocationTest, NewCursorOpensWithTheSettingsLocation) {
  server.On(u"SELECT @@Version", ResultSet::Columns({u""}).TextRow({u"Microsoft SQL Server 2016"}));
  OpenTable(u"T", IdName(), PrimaryKey({u"Id"}));
  server.OnMatch([](const KRString&) { return true; }, IdRows(Rows(), 1, 2));
  std::get<0>(GetParam()).open(cursor, table);
  // Without this check an opening that sent nothing would pass, because the loop would have
  // nothing to compare.
  ASSERT_FALSE(server.Statements().empty());
  const int expected = location == CL_SERVER ? kr::ado::adUseServer : kr::ado::adUseClient;
  for (const Statement& s : server.Statements())
    if (s.kind == Statement::Open && Has(s.text, u"[sales].")) {
      EXPECT_EQ(s.cursorLocation, expected) << kr::ToUtf8(s.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecordsetOpeningLocationTest,
    ::testing::Combine(
        ::testing::Values(
            OpeningCase{"WholeTable", [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) { c.Create(&t, 0); }},
            OpeningCase{"Preparation", [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) { c.Create(&t, nullptr, 0); }},
            OpeningCase{"Window", [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) { c.Create(&t, nullptr, 0, 2, u"[Id]"); }},
            OpeningCase{"Chunk", [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) { c.GetNextRecordset(&t, nullptr, 1); }},
            OpeningCase{"WholeStatement",
                        [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) { c.GetNextRecordset(&t, nullptr, 0); }},
            OpeningCase{"HistoryChunk",
                        [](CKRMSSQLRecordset& c, CKRMSSQLTable& t) {
                          c.GetNextRecordsetHistoryChunk(&t, nullptr, 10, u"", u"");
                        }}),
        ::testing::Values(CL_CLIENT, CL_SERVER)),
    [](const ::testing::TestParamInfo<std::tuple<OpeningCase, CursorLocation>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == CL_SERVER ? "_server" : "_client");
    });

// ---------------------------------------------------------------- date-times

// A whole-table read takes DATETIME as a date value, not through the
// converted select list: its milliseconds must survive, or the delete of the
// current row names another row.
TEST_P(RecordsetStreamTest, WholeTableDateTimeKeepsItsMilliseconds) {
  // No index is declared, so the delete below has to name the row by both column values, fraction
  // included.
  OpenTable(u"T", {{u"Id", u"int"}, {u"At", u"datetime"}});
  kr::ado::DateParts at;
  // 997000000 nanoseconds are .997, a fraction that DATETIME can hold.
  at.year = 2020, at.month = 1, at.day = 2, at.hour = 3, at.minute = 4, at.second = 5, at.nanosecond = 997000000;
  kr::ado::DateParts whole = at;
  // The second row has no fraction, and its text must end at the seconds instead of showing .000.
  whole.nanosecond = 0;
  ResultSet r = Rows();
  r.Row({Variant::I4(1), Variant::Date(kr::ado::DateFromParts(at))});
  r.Row({Variant::I4(2), Variant::Date(kr::ado::DateFromParts(whole))});
  server.On(u"[sales].[T]", r);
  cursor.Create(&table, 0);
  EXPECT_EQ(KRString(cursor.GetFieldValue(1)->GetText()), u"2020-01-02 03:04:05.997");
  EXPECT_EQ(cursor.GetFieldValue(1)->GetType(), DT_DATETIME);
  EXPECT_EQ(cursor.DeleteRecord(), 1);
  // CONVERT style 121 reads the text as year-month-day with milliseconds, whatever the session's
  // date format.
  EXPECT_EQ(server.Texts().back(),
            u"DELETE TOP (1) FROM [shop].[sales].[T] WHERE [Id] = 1 AND [At] = CONVERT(datetime, '2020-01-02 "
            u"03:04:05.997', 121)");
  ASSERT_EQ(cursor.MoveNext(), 1);
  EXPECT_EQ(KRString(cursor.GetFieldValue(1)->GetText()), u"2020-01-02 03:04:05");
}

// An UPDATE keyed by a DATETIME finds the row by its whole value.
TEST_P(RecordsetStreamTest, WholeTableDateTimeKeyFindsTheRowOfAnUpdate) {
  OpenTable(u"T", {{u"At", u"datetime"}, {u"Note", u"nvarchar", true, 20}}, {{u"PK_T", {u"At"}, true, true}});
  kr::ado::DateParts at;
  at.year = 2020, at.month = 1, at.day = 2, at.hour = 3, at.minute = 4, at.second = 5, at.nanosecond = 997000000;
  ResultSet r = Rows();
  r.Row({Variant::Date(kr::ado::DateFromParts(at)), Variant::Bstr(u"a")});
  server.On(u"[sales].[T]", r);
  server.AffectMatch([](const KRString& t) { return kr::StartsWith(t, u"UPDATE "); }, 1);
  cursor.Create(&table, 0);
  ASSERT_EQ(cursor.Edit(), 1);
  CKRVariant note;
  note.SetText("b", DT_STRING);
  cursor.SetFieldValue(1, &note);
  EXPECT_EQ(cursor.Update(1), 1);
  ASSERT_FALSE(server.Texts().empty());
  const KRString update = server.Texts().back();
  EXPECT_TRUE(Has(update, u"WHERE [At] = ")) << kr::ToUtf8(update);
  EXPECT_TRUE(Has(update, u"03:04:05.997")) << kr::ToUtf8(update);
}
