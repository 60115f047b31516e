/*
 * Pins down, mostly character by character, the SQL that change tracking generates. The first
 * tests call the text builders directly on hand-made table descriptions: key expression, key
 * pairing, longest key text, names and clock offset. The fixtures after them send triggers over a
 * connection to the fake server and compare what its log received. The expected trigger bodies are
 * put together from small helpers in the order the trigger runs its steps, so a change to a
 * generated statement has to be made in the matching helper too.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "TrackingTestSupport.h"

namespace {

using namespace trackingtest;

// The value text of a text key column: widened to Unicode, in the binary
// collation, with "&", "<" and ">" as entities.
KRString TextValue(const KRString& ref, int chars) {
  // The ampersand is replaced innermost, and so first. Replaced last, it would also hit the
  // entities just written, and "<" would end as "&amp;lt;" instead of "&lt;".
  return u"REPLACE(REPLACE(REPLACE(CAST (" + ref + u" AS NVARCHAR(" + kr::FromUtf8(std::to_string(chars)) +
         u")) COLLATE Latin1_General_BIN2,N'&',N'&amp;'),N'<',N'&lt;'),N'>',N'&gt;')";
}

TEST(TrackedKey, TwoColumnKeyAndPairing) {
  // Orders also has a Note column; it is outside the primary key and must not show up in either
  // text. The key columns appear in index order.
  auto table = OrdersTable();
  EXPECT_EQ(kr::TrackedKeyExpression(*table, u"inserted"),
            u"N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(11))+N'</Id>'+N'<Code>'+" + TextValue(u"inserted.[Code]", 10) +
                u"+N'</Code>'");
  EXPECT_EQ(kr::TrackedKeyPairing(*table), u"deleted.[Id] = inserted.[Id] AND deleted.[Code] = inserted.[Code]");
}

// One key column type and the SQL expected for it. A length of 0 leaves the field's length unset,
// because AddColumn sets only positive ones.
struct KeyCase {
  const char* label;
  const char16_t* type;
  int32_t length;
  const char16_t* value;  // the value's text between the tags
};

// GoogleTest finds this by argument-dependent lookup and shows the label in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class TrackedKeyByType : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TrackedKeyByType, ValueTextIsExactForTheColumnType) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"K", GetParam().type, GetParam().length});
  AddKey(table, {u"K"}, 1);
  const KRString value = GetParam().value;
  // The cast of a uniqueidentifier gives 36 characters without braces, so the braces go into the
  // tag literals on both sides. The comparison ignores case since the case spells the type
  // "UniqueIdentifier".
  const bool braces = kr::EqualsNoCase(GetParam().type, u"uniqueidentifier");
  EXPECT_EQ(kr::TrackedKeyExpression(table, u"deleted"),
            braces ? u"N'<K>{'+" + value + u"+N'}</K>'" : u"N'<K>'+" + value + u"+N'</K>'");
}

// The widths follow from the longest value. An int needs 11 characters (-2147483648) and a bigint
// 20. Hexadecimal takes two characters for "0x" and two for each byte: 18 for the 8 bytes of a
// timestamp, 34 for varbinary(16), and 10 for binary(4), whose length is read from the type text.
// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, TrackedKeyByType,
    ::testing::Values(
        KeyCase{"uniqueidentifier", u"UniqueIdentifier", 0, u"CAST (deleted.[K] AS NVARCHAR(36))"},
        // Every fraction digit the type keeps (and a DATETIMEOFFSET's offset).
        KeyCase{"datetime", u"datetime", 0, u"convert(nvarchar(40),deleted.[K],121)"},
        KeyCase{"datetime2", u"datetime2", 7, u"convert(nvarchar(40),deleted.[K],121)"},
        KeyCase{"datetimeoffset", u"datetimeoffset", 7, u"convert(nvarchar(40),deleted.[K],121)"},
        KeyCase{"time", u"time", 7, u"convert(nvarchar(40),deleted.[K],121)"},
        KeyCase{"date", u"date", 0, u"convert(nvarchar(40),deleted.[K],120)"},
        KeyCase{"smalldatetime", u"smalldatetime", 0, u"convert(nvarchar(40),deleted.[K],120)"},
        // Bytes in hexadecimal: a cast to text would read them as characters.
        KeyCase{"timestamp", u"timestamp", 0, u"CONVERT(NVARCHAR(18),deleted.[K],1)"},
        KeyCase{"varbinary", u"varbinary", 16, u"CONVERT(NVARCHAR(34),deleted.[K],1)"},
        KeyCase{"binary_with_length_in_type", u"binary(4)", 0, u"CONVERT(NVARCHAR(10),deleted.[K],1)"},
        // 17 significant digits, and money with its 4 decimals.
        KeyCase{"float", u"float", 0, u"CONVERT(NVARCHAR(30),deleted.[K],3)"},
        KeyCase{"real", u"REAL", 0, u"CONVERT(NVARCHAR(30),deleted.[K],3)"},
        KeyCase{"money", u"money", 0, u"CONVERT(NVARCHAR(30),deleted.[K],2)"},
        KeyCase{"smallmoney", u"smallmoney", 0, u"CONVERT(NVARCHAR(30),deleted.[K],2)"},
        KeyCase{"varchar", u"varchar", 5, u"REPLACE(REPLACE(REPLACE(CAST (deleted.[K] AS NVARCHAR(5)) COLLATE "
                                           u"Latin1_General_BIN2,N'&',N'&amp;'),N'<',N'&lt;'),N'>',N'&gt;')"},
        KeyCase{"nchar", u"nchar", 3, u"REPLACE(REPLACE(REPLACE(CAST (deleted.[K] AS NVARCHAR(3)) COLLATE "
                                       u"Latin1_General_BIN2,N'&',N'&amp;'),N'<',N'&lt;'),N'>',N'&gt;')"},
        KeyCase{"bigint", u"bigint", 0, u"CAST (deleted.[K] AS NVARCHAR(20))"},
        KeyCase{"int", u"int", 0, u"CAST (deleted.[K] AS NVARCHAR(11))"},
        KeyCase{"smallint", u"smallint", 0, u"CAST (deleted.[K] AS NVARCHAR(6))"},
        KeyCase{"tinyint", u"tinyint", 0, u"CAST (deleted.[K] AS NVARCHAR(3))"},
        KeyCase{"bit", u"bit", 0, u"CAST (deleted.[K] AS NVARCHAR(1))"},
        KeyCase{"decimal", u"decimal", 18, u"CAST (deleted.[K] AS NVARCHAR(40))"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// Passing 1 as the last argument writes the float's 8 bytes in hexadecimal, 2 + 16 = 18
// characters, where the default uses style 3. Both keep neighbouring values apart, but their texts
// differ, so one column's key texts match only while the same style is used.
TEST(TrackedKey, FloatStyleIsTheCallersChoice) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"F", u"float"});
  AddKey(table, {u"F"}, 1);
  EXPECT_EQ(kr::TrackedKeyExpression(table, u"inserted", 1),
            u"N'<F>'+CONVERT(NVARCHAR(18),CAST(inserted.[F] AS BINARY(8)),1)+N'</F>'");
}

TEST(TrackedKey, UniqueIndexStandsInForAMissingPrimaryKeyAndNoKeyGivesNothing) {
  CKRMSSQLTableInfo keyless;
  AddColumn(keyless, {u"A", u"int"});
  // No key gives an empty text rather than an error here; refusing such a table is left to
  // SendTrackingTrigger, as a later test shows.
  EXPECT_EQ(kr::TrackedKeyExpression(keyless, u"inserted"), u"");
  EXPECT_EQ(kr::TrackedKeyPairing(keyless), u"");

  CKRMSSQLTableInfo unique;
  AddColumn(unique, {u"A", u"int"});
  AddColumn(unique, {u"B", u"int"});
  // The key is put on the second column, so the result proves that the index is followed and not
  // simply the first field.
  AddKey(unique, {u"B"}, 0);
  EXPECT_EQ(kr::TrackedKeyExpression(unique, u"inserted"), u"N'<B>'+CAST (inserted.[B] AS NVARCHAR(11))+N'</B>'");
  EXPECT_EQ(kr::TrackedKeyPairing(unique), u"deleted.[B] = inserted.[B]");
}

// One name is quoted in two ways. Inside the tag literal the apostrophe is doubled and the markup
// characters become entities, while "]" stays as it is. Inside the bracketed column reference only
// "]" is doubled, and the apostrophe and markup stay. Mixing the two up would break the statement
// or name another column.
TEST(TrackedKey, OddColumnNamesAreQuotedForTheirPlaceInTheExpression) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"it's]<x>&", u"int"});
  AddKey(table, {u"it's]<x>&"}, 1);
  // The tags carry the name with its markup characters as entities, so a
  // name cannot end a tag early either.
  EXPECT_EQ(kr::TrackedKeyExpression(table, u"inserted"),
            u"N'<it''s]&lt;x&gt;&amp;>'+CAST (inserted.[it's]]<x>&] AS NVARCHAR(11))+N'</it''s]&lt;x&gt;&amp;>'");
  EXPECT_EQ(kr::TrackedKeyPairing(table), u"deleted.[it's]]<x>&] = inserted.[it's]]<x>&]");
}

// A set of key columns and the length of the longest key text they can give; an empty optional
// means that the length cannot be told.
struct LengthCase {
  const char* label;
  std::vector<Column> key;
  std::optional<int64_t> longest;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.label; }

class LongestKeyTexts : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LongestKeyTexts, AreKnownFromTheKeyColumns) {
  CKRMSSQLTableInfo table;
  std::vector<KRString> names;
  for (const Column& c : GetParam().key) {
    AddColumn(table, c);
    names.push_back(c.name);
  }
  // The index is built by hand because AddKey takes an initializer list, while these names are
  // known only at run time. The columns must already be in the table, since each index part takes
  // its field's ID by name.
  auto* index = new krtest::TestIndexInfo(u"PK");
  index->SetPrimaryKey(1);
  for (const KRString& name : names) {
    auto* part = new krtest::TestIndexFieldInfo(name);
    part->SetFieldID(table.GetFieldByName(name)->GetID());
    index->AddIndexField(part);
  }
  table.AddIndex(index);
  EXPECT_EQ(kr::LongestKeyText(table), GetParam().longest);
}

// A length is the tags plus the longest value. For Code the tags take 6 + 7 = 13 and ten
// characters at five each take 50. For K the tags take 7, so 78 characters give 7 + 390 = 397 and
// 79 give 402, on either side of the store's 400. A uniqueidentifier takes 36 + 2 braces + 7 = 45.
// The name "a<b" counts as the 6 characters of "a&lt;b" in both tags, with 5 for the brackets and
// slash and 1 for the bit.
INSTANTIATE_TEST_SUITE_P(
    Keys, LongestKeyTexts,
    ::testing::Values(
        // "<Id>" and "</Id>" around at most 11 characters.
        LengthCase{"int", {{u"Id", u"int"}}, 20},
        // Every character of a text may become "&amp;".
        LengthCase{"int_and_nvarchar10", {{u"Id", u"int"}, {u"Code", u"nvarchar", 10}}, 20 + 50 + 13},
        LengthCase{"nvarchar78_fits", {{u"K", u"nvarchar", 78}}, 397},
        LengthCase{"nvarchar79_is_too_long", {{u"K", u"nvarchar", 79}}, 402},
        LengthCase{"uniqueidentifier_with_braces", {{u"K", u"uniqueidentifier"}}, 45},
        LengthCase{"name_with_markup", {{u"a<b", u"bit"}}, 1 + 2 * 6 + 5},
        LengthCase{"text_without_length", {{u"K", u"nvarchar"}}, std::nullopt},
        LengthCase{"sql_variant", {{u"K", u"sql_variant"}}, std::nullopt}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.label); });

// An empty schema turns into dbo for the table and for the history store alike, so both land in
// the same schema.
TEST(TrackedNames, SchemaDefaultsToDboAndNamesAreBracketed) {
  EXPECT_EQ(kr::TrackedTableName(u"sales", u"Orders"), u"[sales].[Orders]");
  EXPECT_EQ(kr::TrackedTableName(u"", u"a]b"), u"[dbo].[a]]b]");
  EXPECT_EQ(kr::HistoryTableName(u"sales"), u"[sales].[history_store]");
  EXPECT_EQ(kr::HistoryTableName(u""), u"[dbo].[history_store]");
}

// A server time as text and the whole seconds to add to it to reach the fixed host time of
// 12:00:00.
struct OffsetCase {
  const char* label;
  const char16_t* serverTime;
  int64_t offset;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.label; }

class TimeMarkOffsetCases : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(TimeMarkOffsetCases, LocalMinusServerRoundedHalvesAwayFromZero) {
  std::optional<int64_t> offset = kr::TimeMarkOffset(GetParam().serverTime, FixedNow());
  // Stops the test when there is no value, because dereferencing an empty optional below would be
  // undefined.
  ASSERT_TRUE(offset.has_value());
  EXPECT_EQ(*offset, GetParam().offset);
}

// Host minus server: midnight and five seconds on the next day is 12 hours and 5 seconds later,
// giving -43205. A difference of 1.5 seconds becomes 2, -1.5 becomes -2, and 0.49 becomes 0.
// Rounding halves towards positive infinity would give -1 for the negative case.
INSTANTIATE_TEST_SUITE_P(
    Clocks, TimeMarkOffsetCases,
    ::testing::Values(OffsetCase{"host_90s_ahead", u"2026-03-01 11:58:30", 90},
                      OffsetCase{"same_time", u"2026-03-01 12:00:00", 0},
                      OffsetCase{"host_behind_across_midnight", u"2026-03-02 00:00:05", -43205},
                      OffsetCase{"one_and_a_half_ahead", u"2026-03-01 11:59:58.5", 2},
                      OffsetCase{"one_and_a_half_behind", u"2026-03-01 12:00:01.5", -2},
                      OffsetCase{"just_under_half", u"2026-03-01 11:59:59.51", 0},
                      OffsetCase{"iso_separator", u"2026-03-01T11:59:00", 60}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.label); });

// Covers an empty text, a word, a day and an hour that do not exist, a trailing "PM" and a
// two-digit year. The result has to be empty and not 0, since 0 is a valid offset that says both
// clocks agree.
TEST(TimeMarkOffset, TextsThatAreNoDateTimeAreRefused) {
  for (const char16_t* text : {u"", u"yesterday", u"2026-02-30 10:00:00", u"2026-03-01 25:00:00",
                               u"2026-03-01 10:00:00 PM", u"26-03-01 10:00:00"})
    EXPECT_FALSE(kr::TimeMarkOffset(text, FixedNow()).has_value()) << kr::ToUtf8(text);
}

using TriggerOperations = TrackingTest;

TEST_F(TriggerOperations, TimeMarkComesFromTheServerClock) {
  EXPECT_EQ(kr::TimeMarkExpression(connection.get()), u"DATEADD(second, 90, getdate())");
  // Takes the place of the answer scripted in SetUp. The error must quote the text the server
  // gave, so that the caller can see what was unreadable.
  server.On(u"select getdate()", krtest::ResultSet::Columns({u""}).TextRow({u"not a date"}));
  CKRMSSQLException e = CatchMSSQL([&] { kr::TimeMarkExpression(connection.get()); });
  EXPECT_NE(e.GetErrString().find(u"not a date"), KRString::npos);
}

// The key texts of the table T keyed by Id (INT), as the triggers write them.
const KRString kKeyDeleted = u"N'<Id>'+CAST (deleted.[Id] AS NVARCHAR(11))+N'</Id>'";
const KRString kKeyInserted = u"N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(11))+N'</Id>'";
// The tests that use this store send an empty schema, hence dbo.
const KRString kHistory = u"[dbo].[history_store]";
// The source column holds the key a row has now and the destination column the key under which the
// destination knows it. State 1 is a row new to the destination, 2 a changed one and 3 a deleted
// one. The SELECT and VALUES lists below must keep this column order.
const KRString kColumns = u"([timemark], [table_name], [pk_date_src], [pk_date_dest], [record_state])";

// The value is pasted in as SQL, so a caller passes a column reference or a variable such as
// K.fKey or @key_old, not a plain text.
KRString Row(const KRString& column, const KRString& value) {
  return u"SELECT * FROM [dbo].[history_store] WHERE [table_name] = @tbl_name AND [" + column + u"] = " + value;
}

// What the delete trigger and the update trigger do with keys that left
// the table.
KRString DeletedBody(const KRString& keys) {
  // The order matters. A key without a source row first gets a delete row. Then rows in state 1
  // are removed, as the destination never had them; had that come first, the insert would find no
  // row and record a needless delete. Last, changed rows become deletes under the destination's
  // key: after 1 became 2, the row (2, 1, 2) turns into (1, 1, 3). Done before the insert, this
  // would hide source key 2 and add a second delete row.
  return u"\tINSERT INTO " + kHistory + kColumns + u" SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 3 FROM (" + keys +
         u") K WHERE K.fKey IS NOT NULL AND NOT EXISTS (" + Row(u"pk_date_src", u"K.fKey") + u");\n" +
         u"\tDELETE FROM " + kHistory + u" WHERE [table_name] = @tbl_name AND [record_state] = 1 AND [pk_date_src] IN (" +
         keys + u");\n" + u"\tUPDATE " + kHistory +
         u" SET [timemark] = @time_mark, [record_state] = 3, [pk_date_src] = [pk_date_dest] WHERE [table_name] = "
         u"@tbl_name AND [record_state] = 2 AND [pk_date_src] IN (" +
         keys + u");\n";
}

// What the insert trigger and the update trigger do with keys that came.
KRString InsertedBody(const KRString& keys) {
  // The steps for keys the history holds as destination keys run only
  // when there is one.
  return u"\tIF EXISTS (SELECT * FROM " + kHistory + u" WHERE [table_name] = @tbl_name AND [pk_date_dest] IN (" + keys +
         u"))\n\tBEGIN\n" + u"\tUPDATE " + kHistory +
         u" SET [pk_date_dest] = [pk_date_src] WHERE [table_name] = @tbl_name AND [record_state] = 1 AND "
         u"[pk_date_dest] IN (" +
         keys + u");\n" +
         // The destination holds the key for a row that moved to another
         // key: updated in place, and the moved row is new there.
         u"\tINSERT INTO " + kHistory + kColumns + u" SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 2 FROM (" + keys +
         u") K WHERE K.fKey IS NOT NULL AND EXISTS (" + Row(u"pk_date_dest", u"K.fKey") +
         u" AND [record_state] = 2 AND [pk_date_src] <> K.fKey) AND NOT EXISTS (" + Row(u"pk_date_src", u"K.fKey") +
         u");\n" + u"\tUPDATE " + kHistory +
         u" SET [timemark] = @time_mark, [pk_date_dest] = [pk_date_src], [record_state] = 1 WHERE [table_name] = "
         u"@tbl_name AND [record_state] = 2 AND [pk_date_src] <> [pk_date_dest] AND [pk_date_dest] IN (" +
         keys + u");\n\tEND\n" + u"\tUPDATE " + kHistory +
         u" SET [timemark] = @time_mark, [record_state] = 2 WHERE [table_name] = @tbl_name AND [record_state] = 3 AND "
         u"[pk_date_src] IN (" +
         keys + u");\n" + u"\tINSERT INTO " + kHistory + kColumns +
         u" SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 1 FROM (" + keys +
         u") K WHERE K.fKey IS NOT NULL AND NOT EXISTS (" + Row(u"pk_date_src", u"K.fKey") + u");\n";
}

// The opening shared by the three triggers. The time mark is read once into a variable, so the
// rows one run writes carry the same mark. SET NOCOUNT ON keeps the trigger's own row counts from
// reaching the application.
KRString Head(const KRString& verbAndName, const KRString& event) {
  return verbAndName + u" ON [dbo].[T] " + event +
         u" AS BEGIN SET NOCOUNT ON;\n\tDECLARE @time_mark DATETIME;\n\tDECLARE @tbl_name NVARCHAR(400);\n"
         u"\tSET @time_mark = DATEADD(second, 90, getdate());\n\tSET @tbl_name = N'T';\n";
}

class TriggerStatements : public TrackingTest {
 protected:
  // Sends one CREATE for table T and returns its text, or an empty text unless exactly one
  // statement is left after the preparation is filtered out. A test that calls this more than once
  // must clear the log in between, or the older trigger is counted as well.
  KRString Send(kr::TriggerKind kind) {
    CKRMSSQLTableInfo table;
    AddColumn(table, {u"Id", u"int"});
    AddKey(table, {u"Id"}, 1);
    kr::SendTrackingTrigger(kind, connection.get(), table, u"", u"T", u"trg", 0);
    std::vector<KRString> sent = SentTriggers();
    return sent.size() == 1 ? sent[0] : KRString();
  }
};

TEST_F(TriggerStatements, DeleteTrigger) {
  // The delete trigger has only the deleted rows to read, so its keys come from that table and the
  // insert cases do not appear.
  EXPECT_EQ(Send(kr::TriggerKind::Delete), Head(u"CREATE TRIGGER [dbo].[trg]", u"AFTER DELETE") +
                                              DeletedBody(u"SELECT " + kKeyDeleted + u" AS fKey FROM deleted") +
                                              u"END");
}

// Set-based: every inserted row gets the cases. A key used again after a
// key change is the destination's row, updated in place (1 -> 2, then a
// new 1: row 1 updated, row 2 new); no branch points the moved row's
// history at its new key while the new row is recorded as an insert.
TEST_F(TriggerStatements, InsertTrigger) {
  // Traced for history (2, 1, 2) and a new key 1: the body first writes (1, 1, 2), then turns the
  // old row into (2, 2, 1). The other way round, the update would erase the destination key 1 that
  // the insert looks for. A key in state 3 goes back to 2, so a delete followed by an insert
  // counts as an update. Keys that still have no source row are added last in state 1.
  EXPECT_EQ(Send(kr::TriggerKind::Insert), Head(u"CREATE TRIGGER [dbo].[trg]", u"AFTER INSERT") +
                                              InsertedBody(u"SELECT " + kKeyInserted + u" AS fKey FROM inserted") +
                                              u"END");
}

// One row: the update form only when the key text stayed or moved to a
// text the history does not hold as a source or destination key, and
// neither is NULL; otherwise a delete of the old key and an insert of the
// new one, as the several-row branch records them.
TEST_F(TriggerStatements, UpdateTriggerOneRowBranch) {
  const KRString s = Send(kr::TriggerKind::Update);
  // With no history, changing 1 to 2 inserts (2, 1, 2). With (1, 1, 1) already there, only the
  // source key and time mark change, giving (2, 1, 1), which is still new to the destination. A
  // NULL on either side makes the condition fail and leads to the delete and insert steps, which
  // skip NULL keys. The explicit collation is needed because variables compare in the database's
  // collation, where "abc" may equal "ABC".
  const KRString oneRow =
      u"\tDECLARE @key_old NVARCHAR(400);\n\tDECLARE @key_new NVARCHAR(400);\n\tDECLARE @rcount int;\n"
      u"\tSELECT @rcount = count(*) FROM inserted;\n\tIF @rcount = 1\n\tBEGIN\n"
      u"\tSELECT @key_old = " + kKeyDeleted + u" FROM deleted;\n"
      u"\tSELECT @key_new = " + kKeyInserted + u" FROM inserted;\n"
      u"\tIF @key_old = @key_new COLLATE Latin1_General_BIN2 OR (@key_old IS NOT NULL AND @key_new IS NOT NULL AND "
      u"NOT EXISTS (SELECT * FROM [dbo].[history_store] WHERE [table_name] = @tbl_name AND ([pk_date_src] = "
      u"@key_new OR [pk_date_dest] = @key_new)))\n"
      u"\tBEGIN\n"
      u"\tIF EXISTS (" + Row(u"pk_date_src", u"@key_old") + u")\n"
      u"\t\tUPDATE [dbo].[history_store] SET [timemark] = @time_mark, [pk_date_src] = @key_new WHERE [table_name] = "
      u"@tbl_name AND [pk_date_src] = @key_old;\n"
      u"\tELSE\n"
      u"\t\tINSERT INTO [dbo].[history_store]" + kColumns + u" VALUES (@time_mark, @tbl_name, @key_new, @key_old, 2);\n"
      u"\tEND\n"
      u"\tELSE\n"
      u"\tBEGIN\n" + DeletedBody(u"SELECT @key_old AS fKey") + InsertedBody(u"SELECT @key_new AS fKey") +
      u"\tEND\n"
      u"\tEND\n\tELSE\n\tBEGIN\n";
  // Only the start is compared; the rest of the statement belongs to the several-row test.
  EXPECT_TRUE(kr::StartsWith(s, Head(u"CREATE TRIGGER [dbo].[trg]", u"FOR UPDATE") + oneRow)) << kr::ToUtf8(s);
}

// Several rows: unchanged keys pair up; keys that left are recorded as
// deletes before keys that arrived are recorded as inserts.
TEST_F(TriggerStatements, UpdateTriggerSeveralRowBranch) {
  const KRString s = Send(kr::TriggerKind::Update);
  // For keys 1, 2, 3 that become 2, 3, 4, the join pairs 2 and 3, the next query finds 1 as gone,
  // and the one after it finds 4 as arrived. With several rows nothing tells which old key became
  // which new one, so 1 and 4 are not recorded as a key change.
  const KRString pairs = u"SELECT " + kKeyInserted + u" AS fValNew, " + kKeyDeleted +
                         u" AS fValOld FROM deleted, inserted WHERE deleted.[Id] = inserted.[Id]";
  const KRString left =
      u"SELECT " + kKeyDeleted + u" AS fKey FROM deleted WHERE NOT EXISTS (SELECT * FROM inserted WHERE deleted.[Id] "
      u"= inserted.[Id])";
  const KRString arrived =
      u"SELECT " + kKeyInserted + u" AS fKey FROM inserted WHERE NOT EXISTS (SELECT * FROM deleted WHERE "
      u"deleted.[Id] = inserted.[Id])";
  // A paired key gets a state 2 row only if it has no source row yet. The update after it
  // refreshes the time mark of those that do and leaves their state alone, so a row new to the
  // destination stays in state 1.
  const KRString several =
      u"\tEND\n\tELSE\n\tBEGIN\n"
      u"\tINSERT INTO [dbo].[history_store]" + kColumns + u" SELECT @time_mark, @tbl_name, P.fValNew, P.fValOld, 2 FROM (" +
      pairs + u") P WHERE P.fValNew IS NOT NULL AND P.fValOld IS NOT NULL AND NOT EXISTS (" +
      Row(u"pk_date_src", u"P.fValOld") + u");\n" +
      u"\tUPDATE [dbo].[history_store] SET [timemark] = @time_mark, [pk_date_src] = P.fValNew FROM (" + pairs +
      u") P WHERE [table_name] = @tbl_name AND [pk_date_src] = P.fValOld;\n" + DeletedBody(left) +
      InsertedBody(arrived) + u"\tEND\nEND";
  EXPECT_TRUE(kr::EndsWith(s, several)) << kr::ToUtf8(s);
}

// The history checks seek the store's keys: no NOT IN over the store,
// whose cost grows with the history.
TEST_F(TriggerStatements, NoTriggerScansTheStoreWithNotIn) {
  for (auto kind : {kr::TriggerKind::Insert, kr::TriggerKind::Update, kr::TriggerKind::Delete}) {
    // Send counts the statements in the log, so each round must start with an empty one.
    server.ClearLog();
    const KRString s = Send(kind);
    // Without this, an empty text from a failed send would pass the search below, as it contains
    // no NOT IN either.
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.find(u"NOT IN"), KRString::npos) << kr::ToUtf8(s);
  }
}

TEST_F(TriggerOperations, AlterFlagChoosesTheVerb) {
  auto table = OrdersTable();
  for (auto kind : {kr::TriggerKind::Insert, kr::TriggerKind::Update, kr::TriggerKind::Delete}) {
    server.ClearLog();
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", u"Orders", u"t", 0);
    // The 7 shows that a flag other than 0 and 1 also selects ALTER.
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", u"Orders", u"t", 7);
    ASSERT_EQ(SentTriggers().size(), 2u);
    EXPECT_TRUE(kr::StartsWith(SentTriggers()[0], u"CREATE TRIGGER [sales].[t] ON [sales].[Orders] "));
    EXPECT_TRUE(kr::StartsWith(SentTriggers()[1], u"ALTER TRIGGER [sales].[t] ON [sales].[Orders] "));
  }
}

// The store's key-text columns compare byte for byte and the store is
// indexed on the destination key; an existing store is readied before
// every trigger, one that is ready is left as it is.
TEST_F(TriggerOperations, TheStoreIsReadiedBeforeEachTrigger) {
  auto table = OrdersTable();
  // The apostrophe in the schema shows how it is quoted at each depth of the generated text.
  kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), *table, u"sa'les", u"Orders", u"t", 0);
  const std::vector<KRString> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(kr::StartsWith(sent[1], u"CREATE TRIGGER [sa'les].[t]"));
  const KRString store = u"[sa'les].[history_store]";
  // Within a literal the apostrophe is doubled. In the preparation's inner statement, itself a
  // literal, a bracketed name has it doubled once, and a literal nested in there has it four
  // times. Within plain brackets it stays single.
  const KRString named = u"[sa''les].[history_store]";
  const KRString index = u"SELECT * FROM sys.indexes WHERE [object_id] = OBJECT_ID(N'" + named +
                         u"') AND [name] = N'history_store_dest'";
  // Any index led by the two columns will do, whatever its name.
  const KRString covering =
      u"SELECT * FROM sys.index_columns k1 JOIN sys.columns c1 ON c1.[object_id] = k1.[object_id] AND c1.[column_id] "
      u"= k1.[column_id] JOIN sys.index_columns k2 ON k2.[object_id] = k1.[object_id] AND k2.[index_id] = "
      u"k1.[index_id] JOIN sys.columns c2 ON c2.[object_id] = k2.[object_id] AND c2.[column_id] = k2.[column_id] "
      u"WHERE k1.[object_id] = OBJECT_ID(N'" + named + u"') AND k1.[key_ordinal] = 1 AND c1.[name] = N'table_name' "
      u"AND k2.[key_ordinal] = 2 AND c2.[name] = N'pk_date_dest'";
  // Nothing happens without a store. A key column without a BIN2 collation starts the conversion;
  // in the pattern, "[_]" matches a real underscore, not any character. The index and primary key
  // are dropped first because the server refuses to alter a column they use. The CASE parts guard
  // against a store without a primary key, where joining a NULL name would make the whole
  // statement NULL. The index check comes last, so it also puts back the index the conversion
  // dropped.
  EXPECT_EQ(sent[0],
            u"IF OBJECT_ID(N'" + named + u"', N'U') IS NOT NULL\n"
            u"BEGIN\n"
            u"\tIF EXISTS (SELECT * FROM sys.columns WHERE [object_id] = OBJECT_ID(N'" + named +
            u"') AND [name] IN (N'pk_date_src', N'pk_date_dest') AND ([collation_name] IS NULL OR [collation_name] NOT "
            u"LIKE N'%[_]BIN2'))\n"
            u"\tBEGIN\n"
            u"\t\tDECLARE @pk SYSNAME;\n"
            u"\t\tDECLARE @kind NVARCHAR(60);\n"
            u"\t\tDECLARE @sql NVARCHAR(MAX);\n"
            u"\t\tSELECT @pk = k.[name], @kind = i.[type_desc] FROM sys.key_constraints k JOIN sys.indexes i ON "
            u"i.[object_id] = k.[parent_object_id] AND i.[index_id] = k.[unique_index_id] WHERE k.[parent_object_id] = "
            u"OBJECT_ID(N'" + named + u"') AND k.[type] = 'PK';\n"
            // Run as text only when needed, in one transaction that any
            // failing step rolls back, the key added back under its name.
            u"\t\tSET @sql = N'SET XACT_ABORT ON; BEGIN TRANSACTION; IF EXISTS (SELECT * FROM sys.indexes WHERE "
            u"[object_id] = OBJECT_ID(N''[sa''''les].[history_store]'') AND [name] = N''history_store_dest'') DROP INDEX "
            u"[history_store_dest] ON [sa''les].[history_store]; ' + CASE WHEN @pk IS NULL THEN N'' ELSE N'ALTER TABLE "
            u"[sa''les].[history_store] DROP CONSTRAINT ' + QUOTENAME(@pk) + N'; ' END + N'ALTER TABLE "
            u"[sa''les].[history_store] ALTER COLUMN [pk_date_src] NVARCHAR(400) COLLATE Latin1_General_BIN2 NOT NULL; "
            u"ALTER TABLE [sa''les].[history_store] ALTER COLUMN [pk_date_dest] NVARCHAR(400) COLLATE "
            u"Latin1_General_BIN2 NOT NULL; ' + CASE WHEN @pk IS NULL THEN N'' ELSE N'ALTER TABLE "
            u"[sa''les].[history_store] ADD CONSTRAINT ' + QUOTENAME(@pk) + N' PRIMARY KEY ' + @kind + N' "
            u"([table_name], [pk_date_src]); ' END + N'COMMIT TRANSACTION;';\n"
            u"\t\tEXEC (@sql);\n"
            u"\tEND\n"
            u"\tIF NOT EXISTS (" + covering + u") CREATE INDEX [history_store_dest] ON " + store +
            u" ([table_name], [pk_date_dest]);\n"
            u"END");
}

// The style depends on the server's major version: 13 and 16 get style 3, while 12 and 10 get the
// hexadecimal bytes, since style 3 would not be exact there.
TEST_F(TriggerOperations, FloatKeysTakeTheServersExactStyle) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"F", u"float"});
  AddKey(table, {u"F"}, 1);
  const KRString version = u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128))";
  struct Case {
    const char16_t* version;
    const char16_t* style;
  };
  for (Case c : {Case{u"16.0.4135.4", u"CONVERT(NVARCHAR(30),inserted.[F],3)"},
                 Case{u"13.0.1601.5", u"CONVERT(NVARCHAR(30),inserted.[F],3)"},
                 Case{u"12.0.2000.8", u"CONVERT(NVARCHAR(18),CAST(inserted.[F] AS BINARY(8)),1)"},
                 Case{u"10.50.1600.1", u"CONVERT(NVARCHAR(18),CAST(inserted.[F] AS BINARY(8)),1)"}}) {
    // Replaces the version answer for this round while the connection stays the same.
    server.On(version, krtest::ResultSet::Columns({u""}).TextRow({c.version}));
    server.ClearLog();
    kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), table, u"", u"T", u"t", 0);
    // Two statements in each round show that the version is asked again for each trigger and not
    // remembered from the round before. Int keys need no such query, which is why Send can expect
    // a single statement.
    ASSERT_EQ(SentTriggers().size(), 2u) << kr::ToUtf8(c.version);  // the version query and the trigger
    EXPECT_EQ(SentTriggers()[0], version);
    EXPECT_NE(SentTriggers()[1].find(c.style), KRString::npos)
        << kr::ToUtf8(c.version);
  }
}

// The N prefix keeps letters outside the database's code page intact. The apostrophe is doubled in
// the literal but not in the bracketed name after ON.
TEST_F(TriggerOperations, TableNameIsWrittenAsUnicodeLiteral) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"Id", u"int"});
  AddKey(table, {u"Id"}, 1);
  kr::SendTrackingTrigger(kr::TriggerKind::Delete, connection.get(), table, u"dbo", u"Zakázky'Ω", u"t", 0);
  ASSERT_EQ(SentTriggers().size(), 1u);
  EXPECT_NE(SentTriggers()[0].find(u"SET @tbl_name = N'Zakázky''Ω';"), KRString::npos);
  EXPECT_NE(SentTriggers()[0].find(u"ON [dbo].[Zakázky'Ω] AFTER DELETE"), KRString::npos);
}

TEST_F(TriggerOperations, TablesThatCannotBeTrackedAreRefusedBeforeAnythingIsSent) {
  auto table = OrdersTable();
  // The limit is the 50 characters of the store's table_name column, so 50 must pass and 51 must
  // be refused.
  const KRString fits(50, u'x');
  const KRString tooLong(51, u'x');
  CKRMSSQLTableInfo keyless;
  AddColumn(keyless, {u"A", u"int"});
  for (auto kind : {kr::TriggerKind::Insert, kr::TriggerKind::Update, kr::TriggerKind::Delete}) {
    server.ClearLog();
    CKRMSSQLException e =
        CatchMSSQL([&] { kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", tooLong, u"t", 0); });
    EXPECT_NE(e.GetErrString().find(u"50"), KRString::npos) << kr::ToUtf8(e.GetErrString());
    e = CatchMSSQL([&] { kr::SendTrackingTrigger(kind, connection.get(), keyless, u"sales", u"A", u"t", 0); });
    EXPECT_NE(e.GetErrString().find(u"primary key"), KRString::npos) << kr::ToUtf8(e.GetErrString());
    // Looks at the raw log instead of Sent(), which would hide the clock query. The refusal thus
    // comes before even the server's time is read.
    EXPECT_TRUE(server.Texts().empty());
    // The history store itself, in any spelling the server takes for it.
    for (const char16_t* store : {u"history_store", u"History_Store"}) {
      e = CatchMSSQL([&] { kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", store, u"t", 0); });
      EXPECT_NE(e.GetErrString().find(u"history store itself"), KRString::npos) << kr::ToUtf8(e.GetErrString());
    }
    // A key whose texts may not fit the store, and one whose length cannot be told.
    CKRMSSQLTableInfo wide;
    // Seven characters of tags and 79 times five make 402, more than the 400 the store's key
    // columns hold. The message has to give both numbers.
    AddColumn(wide, {u"K", u"nvarchar", 79});
    AddKey(wide, {u"K"}, 1);
    e = CatchMSSQL([&] { kr::SendTrackingTrigger(kind, connection.get(), wide, u"sales", u"W", u"t", 0); });
    EXPECT_NE(e.GetErrString().find(u"402"), KRString::npos) << kr::ToUtf8(e.GetErrString());
    EXPECT_NE(e.GetErrString().find(u"400"), KRString::npos) << kr::ToUtf8(e.GetErrString());
    CKRMSSQLTableInfo variant;
    AddColumn(variant, {u"V", u"sql_variant"});
    AddKey(variant, {u"V"}, 1);
    e = CatchMSSQL([&] { kr::SendTrackingTrigger(kind, connection.get(), variant, u"sales", u"V", u"t", 0); });
    EXPECT_NE(e.GetErrString().find(u"\"V\""), KRString::npos) << kr::ToUtf8(e.GetErrString());
    EXPECT_TRUE(server.Texts().empty());
    // The longest allowed name goes through with the same table and connection, so the refusal of
    // the longer one comes from its length alone.
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", fits, u"t", 0);
    EXPECT_EQ(SentTriggers().size(), 1u);
  }
}

TEST_F(TriggerOperations, NoTriggerIsSentWhenTheServerTimeCannotBeRead) {
  auto table = OrdersTable();
  // Sent() leaves the clock query out, so an empty result means that neither the preparation nor
  // the trigger went out: the time is read before both.
  server.Fail(u"select getdate()", 0x80040E14, u"Login lost");
  CatchMSSQL([&] {
    kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), *table, u"sales", u"Orders", u"t", 0);
  });
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TriggerOperations, ServerRefusalPassesToTheCaller) {
  auto table = OrdersTable();
  // Only the CREATE statement fails; the store's preparation before it still succeeds. The
  // server's message must arrive unchanged.
  server.FailMatch([](const KRString& s) { return kr::StartsWith(s, u"CREATE TRIGGER"); }, 0x80040E14,
                   u"There is already an object named 't' in the database.");
  CKRMSSQLException e = CatchMSSQL([&] {
    kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), *table, u"sales", u"Orders", u"t", 0);
  });
  EXPECT_EQ(e.GetErrString(), u"There is already an object named 't' in the database.");
}

TEST_F(TriggerOperations, ExistenceLooksInTheTableSchemaOnly) {
  // The apostrophe in the trigger name is doubled for the literal. The schema is part of the query
  // text, so the row scripted for sales does not answer the question about hr.
  const KRString query =
      u"SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg''1' AND uid IN (select schema_id from "
      u"sys.schemas where name = N'sales')";
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"sales", u"trg'1"), 0);
  server.On(query, krtest::ResultSet::Columns({u"name"}).TextRow({u"trg'1"}));
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"sales", u"trg'1"), 1);
  // Another schema's trigger of that name is not this table's.
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"hr", u"trg'1"), 0);
  EXPECT_EQ(Sent(), (std::vector<KRString>{query, query,
                                           u"SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg''1' AND uid "
                                           u"IN (select schema_id from sys.schemas where name = N'hr')"}));
}

// Check and drop travel as one statement, so a missing trigger is no error. The "]" is doubled in
// the bracketed name but not in the literal, and an empty schema means dbo in both places. The
// exact list also shows that a drop does not prepare the store.
TEST_F(TriggerOperations, DropActsOnTheTableSchema) {
  kr::DropTrackingTrigger(connection.get(), u"sales", u"trg]1");
  kr::DropTrackingTrigger(connection.get(), u"", u"t");
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"IF EXISTS (SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg]1' AND uid IN "
                        u"(select schema_id from sys.schemas where name = N'sales'))\t\tDROP TRIGGER [sales].[trg]]1]",
                        u"IF EXISTS (SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N't' AND uid IN "
                        u"(select schema_id from sys.schemas where name = N'dbo'))\t\tDROP TRIGGER [dbo].[t]"}));
}

}  // namespace
