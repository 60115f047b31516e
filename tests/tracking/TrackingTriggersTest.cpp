/*
 * Pins the SQL text of the tracking triggers, from its parts up to the whole statements. The first
 * tests cover the key expression, the key pairing, the quoted names and the clock offset, which
 * need no server. The TriggerOperations tests then send triggers over a connection to a fake
 * server and compare the logged text. In the history store, record_state 1 is written for an
 * inserted key, 2 for a changed one and 3 for a deleted one, and the order of the steps inside a
 * trigger decides which state a key ends up with.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "TrackingTestSupport.h"

namespace {

using namespace trackingtest;

TEST(TrackedKey, TwoColumnKeyAndPairing) {
  auto table = OrdersTable();
  // Each key column is written as its value between tags of its name, in index order. A row with
  // Id 1 and Code A gives <Id>1</Id><Code>A</Code>.
  EXPECT_EQ(kr::TrackedKeyExpression(*table, u"inserted"),
            u"N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(400))+N'</Id>'+N'<Code>'+CAST (inserted.[Code] COLLATE "
            u"DATABASE_DEFAULT AS NVARCHAR(400))+N'</Code>'");
  EXPECT_EQ(kr::TrackedKeyPairing(*table), u"deleted.[Id] = inserted.[Id] AND deleted.[Code] = inserted.[Code]");
}

// The label also becomes the test name, so it may hold just letters, digits and underscores and
// must be unique in the suite.
struct KeyCase {
  const char* label;
  const char16_t* type;
  const char16_t* expression;
};

// Makes GoogleTest print the label in its messages instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class TrackedKeyByType : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TrackedKeyByType, ValueTextFollowsTheColumnType) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"K", GetParam().type});
  AddKey(table, {u"K"}, 1);
  EXPECT_EQ(kr::TrackedKeyExpression(table, u"deleted"), GetParam().expression);
}

// Types with fractions of a second use style 121, while date and smalldatetime use 120. A
// uniqueidentifier gets braces around its value, and its mixed-case spelling shows that the type
// name is matched without regard to case. COLLATE is valid for character types alone, so varchar
// has it and bigint and decimal do not.
INSTANTIATE_TEST_SUITE_P(
    Types, TrackedKeyByType,
    ::testing::Values(
        KeyCase{"uniqueidentifier", u"UniqueIdentifier", u"N'<K>{'+CAST (deleted.[K] AS NVARCHAR(400))+N'}</K>'"},
        KeyCase{"datetime", u"datetime", u"N'<K>'+convert(varchar,deleted.[K],121)+N'</K>'"},
        KeyCase{"datetime2", u"datetime2", u"N'<K>'+convert(varchar,deleted.[K],121)+N'</K>'"},
        KeyCase{"datetimeoffset", u"datetimeoffset", u"N'<K>'+convert(varchar,deleted.[K],121)+N'</K>'"},
        KeyCase{"time", u"time", u"N'<K>'+convert(varchar,deleted.[K],121)+N'</K>'"},
        KeyCase{"date", u"date", u"N'<K>'+convert(varchar,deleted.[K],120)+N'</K>'"},
        KeyCase{"smalldatetime", u"smalldatetime", u"N'<K>'+convert(varchar,deleted.[K],120)+N'</K>'"},
        KeyCase{"timestamp", u"timestamp", u"N'<K>'+CAST (deleted.[K] AS VARCHAR(18))+N'</K>'"},
        KeyCase{"varchar", u"varchar", u"N'<K>'+CAST (deleted.[K] COLLATE DATABASE_DEFAULT AS NVARCHAR(400))+N'</K>'"},
        KeyCase{"bigint", u"bigint", u"N'<K>'+CAST (deleted.[K] AS NVARCHAR(400))+N'</K>'"},
        KeyCase{"decimal", u"decimal", u"N'<K>'+CAST (deleted.[K] AS NVARCHAR(400))+N'</K>'"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

TEST(TrackedKey, UniqueIndexStandsInForAMissingPrimaryKeyAndNoKeyGivesNothing) {
  CKRMSSQLTableInfo keyless;
  AddColumn(keyless, {u"A", u"int"});
  // An empty expression is the sign that a table has no usable key; sending a trigger for such a
  // table is refused in a later test.
  EXPECT_EQ(kr::TrackedKeyExpression(keyless, u"inserted"), u"");
  EXPECT_EQ(kr::TrackedKeyPairing(keyless), u"");

  CKRMSSQLTableInfo unique;
  AddColumn(unique, {u"A", u"int"});
  AddColumn(unique, {u"B", u"int"});
  // Passing 0 makes this a unique index and not a primary key. B alone is indexed, so A must stay
  // out of both texts.
  AddKey(unique, {u"B"}, 0);
  EXPECT_EQ(kr::TrackedKeyExpression(unique, u"inserted"), u"N'<B>'+CAST (inserted.[B] AS NVARCHAR(400))+N'</B>'");
  EXPECT_EQ(kr::TrackedKeyPairing(unique), u"deleted.[B] = inserted.[B]");
}

TEST(TrackedKey, OddColumnNamesAreQuotedForTheirPlaceInTheExpression) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"it's]x", u"int"});
  AddKey(table, {u"it's]x"}, 1);
  // The name stands in two kinds of quoting. Inside the string literal the apostrophe is doubled,
  // giving it''s]x; inside brackets the closing bracket is doubled, giving [it's]]x].
  EXPECT_EQ(kr::TrackedKeyExpression(table, u"inserted"),
            u"N'<it''s]x>'+CAST (inserted.[it's]]x] AS NVARCHAR(400))+N'</it''s]x>'");
  EXPECT_EQ(kr::TrackedKeyPairing(table), u"deleted.[it's]]x] = inserted.[it's]]x]");
}

TEST(TrackedNames, SchemaDefaultsToDboAndNamesAreBracketed) {
  EXPECT_EQ(kr::TrackedTableName(u"sales", u"Orders"), u"[sales].[Orders]");
  // An empty schema becomes dbo, and a closing bracket inside a name is doubled so that it does
  // not end the name early.
  EXPECT_EQ(kr::TrackedTableName(u"", u"a]b"), u"[dbo].[a]]b]");
  EXPECT_EQ(kr::HistoryTableName(u"sales"), u"[sales].[history_store]");
  EXPECT_EQ(kr::HistoryTableName(u""), u"[dbo].[history_store]");
}

// The offset is in seconds, host time minus server time, so it is positive when the host is ahead.
struct OffsetCase {
  const char* label;
  const char16_t* serverTime;
  int64_t offset;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.label; }

class TimeMarkOffsetCases : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(TimeMarkOffsetCases, LocalMinusServerRoundedHalvesAwayFromZero) {
  std::optional<int64_t> offset = kr::TimeMarkOffset(GetParam().serverTime, FixedNow());
  // Stops the test here on an empty result, since reading the value of an empty optional is
  // undefined.
  ASSERT_TRUE(offset.has_value());
  EXPECT_EQ(*offset, GetParam().offset);
}

// The host is fixed at 12:00:00. A server at 11:59:58.5 is 1.5 seconds behind and gives 2; one at
// 12:00:01.5 gives -1.5 and so -2. At 11:59:59.51 the difference is 0.49 and gives 0. Five seconds
// past the next midnight is 12 hours and 5 seconds ahead, which gives -43205, so the date has to
// be part of the difference.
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

TEST(TimeMarkOffset, TextsThatAreNoDateTimeAreRefused) {
  // Beside texts that are no date at all, these hold a day that February lacks, an hour past 23,
  // trailing text after a complete time and a year of two digits.
  for (const char16_t* text : {u"", u"yesterday", u"2026-02-30 10:00:00", u"2026-03-01 25:00:00",
                               u"2026-03-01 10:00:00 PM", u"26-03-01 10:00:00"})
    EXPECT_FALSE(kr::TimeMarkOffset(text, FixedNow()).has_value()) << kr::ToUtf8(text);
}

using TriggerOperations = TrackingTest;

TEST_F(TriggerOperations, TimeMarkComesFromTheServerClock) {
  EXPECT_EQ(kr::TimeMarkExpression(connection.get()), u"DATEADD(second, 90, getdate())");
  // The later answer to the same query takes the place of the fixture's. The error must quote the
  // text that could not be read.
  server.On(u"select getdate()", krtest::ResultSet::Columns({u""}).TextRow({u"not a date"}));
  CKRMSSQLException e = CatchMSSQL([&] { kr::TimeMarkExpression(connection.get()); });
  EXPECT_NE(e.GetErrString().find(u"not a date"), KRString::npos);
}

// The expected statements for the Orders table in schema sales, with the
// time mark of the fixture.
const char16_t* const kOrdersDeleteTrigger =
    u"CREATE TRIGGER [sales].[trg_del] ON [sales].[Orders] AFTER DELETE AS BEGIN SET NOCOUNT ON;\n"
    u"\tDECLARE @time_mark DATETIME;\n"
    u"\tDECLARE @tbl_name NVARCHAR(400);\n"
    u"\tSET @time_mark = DATEADD(second, 90, getdate());\n"
    u"\tSET @tbl_name = N'Orders';\n"
    u"\tINSERT INTO [sales].[history_store]([timemark], [table_name], [pk_date_src], [pk_date_dest], "
    u"[record_state]) SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 3 FROM (SELECT CAST(N'<Id>'+CAST (deleted.[Id] "
    u"AS NVARCHAR(400))+N'</Id>'+N'<Code>'+CAST (deleted.[Code] COLLATE DATABASE_DEFAULT AS NVARCHAR(400))+N'</Code>' "
    u"AS NVARCHAR(400)) AS fKey FROM deleted) K WHERE K.fKey IS NOT NULL AND K.fKey NOT IN (SELECT [pk_date_src] "
    u"FROM [sales].[history_store] WHERE [table_name] = @tbl_name);\n"
    u"\tDELETE FROM [sales].[history_store] WHERE [table_name] = @tbl_name AND [record_state] = 1 AND [pk_date_src] "
    u"IN (SELECT CAST(N'<Id>'+CAST (deleted.[Id] AS NVARCHAR(400))+N'</Id>'+N'<Code>'+CAST (deleted.[Code] COLLATE "
    u"DATABASE_DEFAULT AS NVARCHAR(400))+N'</Code>' AS NVARCHAR(400)) AS fKey FROM deleted);\n"
    u"\tUPDATE [sales].[history_store] SET [timemark] = @time_mark, [record_state] = 3, [pk_date_src] = "
    u"[pk_date_dest] WHERE [table_name] = @tbl_name AND [record_state] = 2 AND [pk_date_src] IN (SELECT "
    u"CAST(N'<Id>'+CAST (deleted.[Id] AS NVARCHAR(400))+N'</Id>'+N'<Code>'+CAST (deleted.[Code] COLLATE "
    u"DATABASE_DEFAULT AS NVARCHAR(400))+N'</Code>' AS NVARCHAR(400)) AS fKey FROM deleted);\n"
    u"END";

// The insert of state 3 records has to come first. It skips keys the history already holds, so a
// key recorded with state 1 gets no delete record, and the next step removes that state 1 record:
// a row inserted and then deleted leaves no trace. Were the removal first, the key would look
// unknown and be recorded as a delete. Last, state 2 records become state 3 under the key in
// pk_date_dest.
TEST_F(TriggerOperations, DeleteTriggerStatement) {
  auto table = OrdersTable();
  kr::SendTrackingTrigger(kr::TriggerKind::Delete, connection.get(), *table, u"sales", u"Orders", u"trg_del", 0);
  EXPECT_EQ(Sent(), std::vector<KRString>{kOrdersDeleteTrigger});
}

TEST_F(TriggerOperations, AlterFlagChoosesTheVerb) {
  auto table = OrdersTable();
  for (auto kind : {kr::TriggerKind::Insert, kr::TriggerKind::Update, kr::TriggerKind::Delete}) {
    server.ClearLog();
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", u"Orders", u"t", 0);
    // 7 stands for a flag other than 0 or 1: it selects ALTER too, so callers need not pass
    // exactly 1.
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", u"Orders", u"t", 7);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_TRUE(kr::StartsWith(Sent()[0], u"CREATE TRIGGER [sales].[t] ON [sales].[Orders] ")) << kr::ToUtf8(Sent()[0]);
    EXPECT_TRUE(kr::StartsWith(Sent()[1], u"ALTER TRIGGER [sales].[t] ON [sales].[Orders] ")) << kr::ToUtf8(Sent()[1]);
  }
}

// The insert trigger works on every inserted row; the one-row variables of
// the older form are gone.
TEST_F(TriggerOperations, InsertTriggerIsSetBased) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"Id", u"int"});
  AddKey(table, {u"Id"}, 1);
  kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), table, u"", u"T", u"trg_ins", 0);
  // The same subquery over all inserted rows serves each of the three steps, which is what lets
  // one trigger call handle many rows.
  const KRString keys = u"SELECT CAST(N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(400))+N'</Id>' AS NVARCHAR(400)) AS "
                        u"fKey FROM inserted";
  // Keys already in the history are updated before new ones are added. If key 5 was recorded as
  // deleted, the second UPDATE turns its state from 3 to 2, and the INSERT skips it because it is
  // present. With the INSERT first, the second UPDATE would also match the fresh records and turn
  // their state from 1 to 2.
  EXPECT_EQ(Sent(), std::vector<KRString>{
                        u"CREATE TRIGGER [dbo].[trg_ins] ON [dbo].[T] AFTER INSERT AS BEGIN SET NOCOUNT ON;\n"
                        u"\tDECLARE @time_mark DATETIME;\n"
                        u"\tDECLARE @tbl_name NVARCHAR(400);\n"
                        u"\tSET @time_mark = DATEADD(second, 90, getdate());\n"
                        u"\tSET @tbl_name = N'T';\n"
                        u"\tUPDATE [dbo].[history_store] SET [pk_date_dest] = [pk_date_src] WHERE [table_name] = "
                        u"@tbl_name AND [pk_date_dest] IN (" + keys + u") AND ([record_state] = 2 OR [record_state] = 1);\n"
                        u"\tUPDATE [dbo].[history_store] SET [timemark] = @time_mark, [record_state] = 2 WHERE "
                        u"[table_name] = @tbl_name AND [pk_date_dest] IN (" + keys + u");\n"
                        u"\tINSERT INTO [dbo].[history_store]([timemark], [table_name], [pk_date_src], [pk_date_dest], "
                        u"[record_state]) SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 1 FROM (" + keys +
                        u") K WHERE K.fKey IS NOT NULL AND K.fKey NOT IN (SELECT [pk_date_dest] FROM "
                        u"[dbo].[history_store] WHERE [table_name] = @tbl_name);\n"
                        u"END"});
}

TEST_F(TriggerOperations, UpdateTriggerRecordsKeysThatChangedInSeveralRows) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"Id", u"int"});
  AddKey(table, {u"Id"}, 1);
  kr::SendTrackingTrigger(kr::TriggerKind::Update, connection.get(), table, u"", u"T", u"trg_upd", 0);
  ASSERT_EQ(Sent().size(), 1u);
  const KRString s = Sent()[0];
  const KRString kd = u"CAST(N'<Id>'+CAST (deleted.[Id] AS NVARCHAR(400))+N'</Id>' AS NVARCHAR(400))";
  const KRString ki = u"CAST(N'<Id>'+CAST (inserted.[Id] AS NVARCHAR(400))+N'</Id>' AS NVARCHAR(400))";
  // With one row on each side the unrestricted join yields exactly one pair, even when Id changed
  // from 1 to 2. The closing bracket in this text keeps it from matching the joined form used for
  // several rows.
  const KRString pairsOne = u"SELECT " + ki + u" AS fValNew, " + kd + u" AS fValOld FROM deleted, inserted)";
  // With several rows an unrestricted join would pair every old row with every new one, so equal
  // keys are required.
  const KRString pairsMany = u"SELECT " + ki + u" AS fValNew, " + kd +
                             u" AS fValOld FROM deleted, inserted WHERE deleted.[Id] = inserted.[Id])";
  // If an update turns the keys 1 and 2 into 2 and 3, then 2 pairs with itself, 1 is a key that
  // left and 3 is a key that arrived.
  const KRString left = u"SELECT " + kd +
                        u" AS fKey FROM deleted WHERE NOT EXISTS (SELECT * FROM inserted WHERE deleted.[Id] = "
                        u"inserted.[Id])";
  const KRString arrived = u"SELECT " + ki +
                           u" AS fKey FROM inserted WHERE NOT EXISTS (SELECT * FROM deleted WHERE deleted.[Id] = "
                           u"inserted.[Id])";
  EXPECT_TRUE(kr::StartsWith(s, u"CREATE TRIGGER [dbo].[trg_upd] ON [dbo].[T] FOR UPDATE AS BEGIN"));
  // No variable holds a single key value, as it could carry just one of several rows.
  EXPECT_EQ(s.find(u"@pk_d"), KRString::npos);
  // One row: the old and the new row are one pair, whatever the key did.
  size_t one = s.find(u"IF @rcount = 1");
  size_t many = s.find(u"ELSE");
  ASSERT_NE(one, KRString::npos);
  ASSERT_NE(many, KRString::npos);
  EXPECT_NE(s.find(pairsOne), KRString::npos);
  EXPECT_LT(s.find(pairsOne), many);
  // Several rows: unchanged keys pair up; keys that left are recorded as
  // deletes before keys that arrived are recorded as inserts.
  size_t paired = s.find(pairsMany);
  size_t deletes = s.find(u"SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 3 FROM (" + left + u") K");
  size_t inserts = s.find(u"SELECT @time_mark, @tbl_name, K.fKey, K.fKey, 1 FROM (" + arrived + u") K");
  ASSERT_NE(paired, KRString::npos);
  ASSERT_NE(deletes, KRString::npos);
  ASSERT_NE(inserts, KRString::npos);
  EXPECT_LT(many, paired);
  EXPECT_LT(paired, deletes);
  EXPECT_LT(deletes, inserts);
  // A key that left while its record still had state 1 loses that record, as it does in the delete
  // trigger.
  EXPECT_NE(s.find(u"DELETE FROM [dbo].[history_store] WHERE [table_name] = @tbl_name AND [record_state] = 1 AND "
                   u"[pk_date_src] IN (" + left + u");"),
            KRString::npos);
  EXPECT_NE(s.find(u"[pk_date_dest] IN (" + arrived + u");"), KRString::npos);
  // The first END closes the branch for several rows, the second the trigger body.
  EXPECT_TRUE(kr::EndsWith(s, u"\tEND\nEND"));
}

TEST_F(TriggerOperations, TableNameIsWrittenAsUnicodeLiteral) {
  CKRMSSQLTableInfo table;
  AddColumn(table, {u"Id", u"int"});
  AddKey(table, {u"Id"}, 1);
  // The name has characters that one code page may not hold together, so the literal needs its N
  // prefix. The apostrophe is doubled in the literal but stays single between brackets.
  kr::SendTrackingTrigger(kr::TriggerKind::Delete, connection.get(), table, u"dbo", u"Zakázky'Ω", u"t", 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_NE(Sent()[0].find(u"SET @tbl_name = N'Zakázky''Ω';"), KRString::npos);
  EXPECT_NE(Sent()[0].find(u"ON [dbo].[Zakázky'Ω] AFTER DELETE"), KRString::npos);
}

TEST_F(TriggerOperations, TablesThatCannotBeTrackedAreRefusedBeforeAnythingIsSent) {
  auto table = OrdersTable();
  // The two names lie on either side of the length limit: 50 characters are accepted and 51 are
  // refused.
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
    // Looks at the full log and not at Sent, so even the query for the server's time must not have
    // gone out before the refusal.
    EXPECT_TRUE(server.Texts().empty());
    kr::SendTrackingTrigger(kind, connection.get(), *table, u"sales", fits, u"t", 0);
    EXPECT_EQ(Sent().size(), 1u);
  }
}

// The trigger text contains the clock offset, so the time has to be read before the text can be
// built; a failed read must end the call with an exception.
TEST_F(TriggerOperations, NoTriggerIsSentWhenTheServerTimeCannotBeRead) {
  auto table = OrdersTable();
  server.Fail(u"select getdate()", 0x80040E14, u"Login lost");
  CatchMSSQL([&] {
    kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), *table, u"sales", u"Orders", u"t", 0);
  });
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TriggerOperations, ServerRefusalPassesToTheCaller) {
  auto table = OrdersTable();
  // Just the CREATE statement fails. The query for the server's time still succeeds, so the error
  // comes from sending the trigger itself.
  server.FailMatch([](const KRString& s) { return kr::StartsWith(s, u"CREATE TRIGGER"); }, 0x80040E14,
                   u"There is already an object named 't' in the database.");
  CKRMSSQLException e = CatchMSSQL([&] {
    kr::SendTrackingTrigger(kr::TriggerKind::Insert, connection.get(), *table, u"sales", u"Orders", u"t", 0);
  });
  // The server's message arrives unchanged, with nothing added to it.
  EXPECT_EQ(e.GetErrString(), u"There is already an object named 't' in the database.");
}

TEST_F(TriggerOperations, ExistenceLooksInTheTableSchemaOnly) {
  const KRString query =
      u"SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg''1' AND uid IN (select schema_id from "
      u"sys.schemas where name = N'sales')";
  // No row is scripted yet, so the first lookup gives 0; the same query gives 1 after the row is
  // added.
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"sales", u"trg'1"), 0);
  server.On(query, krtest::ResultSet::Columns({u"name"}).TextRow({u"trg'1"}));
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"sales", u"trg'1"), 1);
  // Another schema's trigger of that name is not this table's.
  EXPECT_EQ(kr::TrackingTriggerExists(connection.get(), u"hr", u"trg'1"), 0);
  // Each call asks the server again: the repeated query shows that an earlier answer is not kept.
  EXPECT_EQ(Sent(), (std::vector<KRString>{query, query,
                                           u"SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg''1' AND uid "
                                           u"IN (select schema_id from sys.schemas where name = N'hr')"}));
}

TEST_F(TriggerOperations, DropActsOnTheTableSchema) {
  kr::DropTrackingTrigger(connection.get(), u"sales", u"trg]1");
  kr::DropTrackingTrigger(connection.get(), u"", u"t");
  // The existence check and the DROP travel as one statement, so dropping a trigger that does not
  // exist does nothing on the server. The name trg]1 stays as it is in the string literal and
  // becomes [trg]]1] as an identifier.
  EXPECT_EQ(Sent(), (std::vector<KRString>{
                        u"IF EXISTS (SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N'trg]1' AND uid IN "
                        u"(select schema_id from sys.schemas where name = N'sales'))\t\tDROP TRIGGER [sales].[trg]]1]",
                        u"IF EXISTS (SELECT * FROM dbo.sysobjects WHERE xtype='TR' AND name = N't' AND uid IN "
                        u"(select schema_id from sys.schemas where name = N'dbo'))\t\tDROP TRIGGER [dbo].[t]"}));
}

}  // namespace
