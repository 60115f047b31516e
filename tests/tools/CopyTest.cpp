/*
 * Runs the copy command from a SQLite source to a SQL Server script or to a fake server, and
 * checks what comes out. Script tests go through the command line, read the written file and split
 * it into batches at its GO lines, so that order and content can be checked batch by batch. Server
 * tests call RunCopy directly and inspect the statements the fake server recorded. Both kinds
 * check the order a copy depends on: old keys and tables go first, parents come before children,
 * and indexes and keys on a cycle follow the rows.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "Commands.h"
#include "CopyTestSupport.h"
#include "Copy.h"
#include "ScriptProvider.h"
#include "Settings.h"
#include "frame/KRModule.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"

namespace {

using kr::test::ReadFile;
using kr::test::AddToCorpus;

// The source most tests copy. Its table names, row counts and literals are written into the
// expectations below, so a change to the example needs a change here.
const char* kExample = KRTEST_SOURCE_DIR "/examples/shop.sql";

// Splits a script at lines that are exactly GO and joins the other lines again with line breaks:
// "a", "b", "GO" gives one batch of two lines. The last batch must be closed by its own GO, or the
// test fails. A line GO followed by a carriage return does not split and stays in the batch text.
std::vector<std::string> Batches(const std::string& script) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (line == "GO") {
      out.push_back(current);
      current.clear();
    } else {
      current += (current.empty() ? "" : "\n") + line;
    }
  }
  EXPECT_TRUE(current.empty()) << "text after the last GO: " << current;
  return out;
}

class Copy : public kr::test::CopyToolTest {
 protected:
  // Empties both streams first, so a test that runs the command twice sees only the messages of
  // the latest run. Returns the exit code: the tests expect 0 for a finished copy, 1 for one that
  // failed and 2 for a wrong command line.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return krtool::RunCommand(args, out_, err_);
  }
  std::string ScriptPath() const { return (dir_.path() / "shop-mssql.sql").string(); }

  std::ostringstream out_, err_;
};

// Counts matches that do not overlap, as the search goes on behind the whole match. The text
// searched for must not be empty, or the position would never move on.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The batches that change the target: DDL, identity switches and inserts.
std::vector<std::string> Changes(const std::vector<std::string>& batches) {
  // The words are looked for anywhere in a batch, so a CREATE TABLE that stands behind the start
  // of a transaction is kept too. The order is kept as well, which lets a script and a server's
  // statements be compared as lists.
  std::vector<std::string> out;
  for (const auto& b : batches)
    if (b.find("CREATE TABLE") != std::string::npos || b.find("INSERT INTO") != std::string::npos ||
        b.find("IDENTITY_INSERT") != std::string::npos)
      out.push_back(b);
  return out;
}

TEST_F(Copy, TheExampleBecomesAScriptTableByTable) {
  // The type expectations below belong to --classic: photo becomes IMAGE and created becomes
  // DATETIME, where the test with --modern expects VARBINARY(MAX) and DATETIME2(3).
  ASSERT_EQ(Run({"copy", kExample, "--to", "script:" + ScriptPath(), "--quiet", "--classic", "--fit-to-data"}), 0)
      << err_.str();
  const std::string script = ReadFile(ScriptPath());
  const auto batches = Batches(script);
  AddToCorpus(script);

  // Parents before children, each table in one batch.
  std::vector<std::string> created;
  // The optional group accepts a table that is created inside a transaction; the captured name is
  // the table's.
  std::regex createRe(R"(^(?:SET XACT_ABORT ON; BEGIN TRAN; )?CREATE TABLE \[dbo\]\.\[([a-z_]+)\])");
  for (const auto& b : batches) {
    std::smatch m;
    if (std::regex_search(b, m, createRe)) created.push_back(m[1]);
  }
  EXPECT_EQ(created, (std::vector<std::string>{"customer", "product", "order", "order_line", "category",
                                               "product_category"}));

  // Returns the whole batch that creates the table, or an empty string when there is none, in
  // which case a search for an expected text fails and prints the empty batch. The closing bracket
  // in the prefix keeps order from matching order_line.
  auto ddl = [&](const std::string& table) {
    for (const auto& b : batches)
      // A table created with indexes or keys after it comes in one transaction.
      if (b.rfind("CREATE TABLE [dbo].[" + table + "]", 0) == 0 ||
          b.rfind("SET XACT_ABORT ON; BEGIN TRAN; CREATE TABLE [dbo].[" + table + "]", 0) == 0)
        return b;
    return std::string();
  };
  // Each entry pairs a table with a piece of text that must stand in the batch creating it.
  struct Expect {
    const char* table;
    const char* text;
  } expects[] = {
      {"customer", "[id] BIGINT IDENTITY(1,1)"},
      {"customer", "[name] NVARCHAR(80) NOT NULL"},
      {"customer", "[created] DATETIME NULL  DEFAULT getutcdate()"},
      // SQLite's TRUE is 1: the default keeps its meaning.
      {"customer", "[newsletter] BIT NOT NULL  DEFAULT 1"},
      // The primary key is the clustered index.
      {"customer", "PRIMARY KEY  CLUSTERED  ([id])"},
      // NUMERIC without precision: sized from the values, 32.38 stays 32.38.
      {"product", "[list_price] DECIMAL(7,3) NULL"},
      {"product", "[photo] IMAGE NULL"},
      {"order", "CONSTRAINT [FK_order_customer] FOREIGN KEY ([customer_id]) REFERENCES [dbo].[customer] ( [id] )"},
      {"order_line", "PRIMARY KEY  CLUSTERED  ([order_id],[line_no])"},
      {"order_line", "ON DELETE CASCADE"},
      // Text keys hold their longest value; both sides of a key agree.
      {"category", "[code] NVARCHAR(7) NOT NULL"},
      {"product_category", "[category_code] NVARCHAR(7) NOT NULL"},
  };
  for (const auto& e : expects) EXPECT_NE(ddl(e.table).find(e.text), std::string::npos) << e.text << "\nin\n" << ddl(e.table);
  // The other indexes come after the rows, each in its own batch.
  size_t lastInsert = 0;
  // Ends on the index of the last batch with rows; the indexes checked next must lie behind it.
  for (size_t i = 0; i < batches.size(); ++i)
    if (batches[i].find("INSERT INTO") != std::string::npos) lastInsert = i;
  for (const char* index : {"CREATE  NONCLUSTERED  INDEX [order_placed] ON [dbo].[order] ([placed])",
                            "CREATE  UNIQUE  NONCLUSTERED  INDEX [category_label] ON [dbo].[category] ([label])"}) {
    // batches.size() stands for "not found", so the ASSERT below tells a missing index from one in
    // the wrong place.
    size_t at = batches.size();
    for (size_t i = 0; i < batches.size(); ++i)
      if (batches[i].find(index) != std::string::npos) at = i;
    ASSERT_LT(at, batches.size()) << index;
    EXPECT_GT(at, lastInsert) << index;
    EXPECT_EQ(ddl("order").find(index), std::string::npos) << index;
    EXPECT_EQ(ddl("category").find(index), std::string::npos) << index;
  }
  // No column reaches the DDL without a type.
  for (const auto& table : created) EXPECT_FALSE(std::regex_search(ddl(table), std::regex(R"(\] +NULL)"))) << ddl(table);

  // Every row, in as many selections as the source has rows.
  std::map<std::string, size_t> rows;
  // One insert holds several rows separated by "), (", so its rows are the separators plus one:
  // three rows have two separators. Inserts into the same table add up. The count holds as long as
  // no text value of the example contains that separator itself.
  for (const auto& b : batches) {
    std::smatch m;
    if (std::regex_search(b, m, std::regex(R"(^ INSERT INTO \[dbo\]\.\[([a-z_]+)\])"))) rows[m[1]] += CountOf(b, "), (") + 1;
  }
  // These counts add up to 21, the total that the summary must show at the end of this test.
  EXPECT_EQ(rows, (std::map<std::string, size_t>{{"customer", 4}, {"product", 4}, {"order", 3}, {"order_line", 3},
                                                 {"category", 3}, {"product_category", 4}}));
  // Values that are easily damaged on the way: doubled quotes, characters outside ASCII and
  // outside the 16-bit range, and 9007199254740993, which is 2^53 + 1 and would lose its last
  // digit in a double.
  for (const char* literal : {"N'Ann O''Brien'", "N'Zoë Müller'", "N'東京 商事'", "N'Ελένη 🎉 𝄞'", "N'Green tea ''Sencha'''",
                              "N'it''s shipped'", ",32.38)", ",1.5E-03,", "0x89504E470D0A1A0A", "9007199254740993",
                              "'2024-02-29T23:59:59'", "N'Say \"hi\" ; -- not a comment'",
                              // An empty blob stays an empty value, not NULL.
                              "N'Stylo à plume',0,1.5E-03,0x,N'none yet'"})
    EXPECT_NE(script.find(literal), std::string::npos) << literal;
  // Identity values are kept: the inserts give them with IDENTITY_INSERT on.
  EXPECT_NE(script.find("SET IDENTITY_INSERT [dbo].[customer] ON"), std::string::npos);
  // An insert with explicit identity values must name its columns, so the list has to begin with
  // id.
  EXPECT_NE(script.find(" INSERT INTO [dbo].[customer] ([id],"), std::string::npos);

  // The choices made from the data are said; the summary counts every row.
  EXPECT_NE(err_.str().find("product.list_price: NUMERIC column becomes DECIMAL(7,3)"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("category.code: TEXT key column becomes NVARCHAR(7)"), std::string::npos) << err_.str();
  EXPECT_TRUE(std::regex_search(out_.str(), std::regex(R"(\ntotal +21 )"))) << out_.str();
}

TEST_F(Copy, ChoicesOfTheUserGoThroughTheTypeMap) {
  ASSERT_EQ(Run({"copy", kExample, "--to", "script:" + ScriptPath(), "--quiet", "--modern", "--map",
                 "NVARCHAR=NCHAR(300)"}),
            0)
      << err_.str();
  const std::string script = ReadFile(ScriptPath());
  AddToCorpus(script);
  // The email column stays NVARCHAR(MAX) although NVARCHAR is mapped to NCHAR(300), while title
  // follows the map: the left side of --map is matched with the type declared in the source, not
  // with the type chosen for the target.
  for (const char* text : {"[email] NVARCHAR(MAX) NULL", "[photo] VARBINARY(MAX) NULL", "[created] DATETIME2(3) NULL",
                           "[placed] DATE NOT NULL", "[title] NCHAR(300) NOT NULL"})
    EXPECT_NE(script.find(text), std::string::npos) << text;

  // A well-formed --map with an unknown target type passes the command line and fails in the copy,
  // hence 1; a --map without "=" gives 2 in BadSourcesAreRefusedWithTheirNames.
  EXPECT_EQ(Run({"copy", kExample, "--to", "script:" + ScriptPath(), "--map", "TEXT=NOSUCHTYPE"}), 1);
  EXPECT_NE(err_.str().find("NOSUCHTYPE is not a SQL Server type"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("nothing was copied"), std::string::npos) << err_.str();
}

using kr::test::AsRun;
using kr::test::ColumnsResult;

// Options for a copy into the fake server. options.settings points to the member beside it and the
// callback holds a reference to the server, so an object must stay where it was built, and the
// server must outlive it.
struct ServerCopy {
  krtool::CopyOptions options;
  CKRMSSQLDatabaseConnectionInfo settings;
  ServerCopy(krtest::FakeServer& server) {
    settings.SetHostName(u"db.local");
    settings.SetHostPort(1433);
    settings.SetUserName(u"sa");
    settings.SetUserPass(u"p@ss");
    settings.SetConnectionType(CT_TCPIP);
    options.source = kExample;
    options.settings = &settings;
    options.quiet = true;
    // The fake server knows no tables of its own. Once a table is made, this adds the answer to
    // the question about its columns. The name is matched with its quotes, so the rule for
    // N'order' does not answer for N'order_line'. The inner rule captures the name by value
    // because it is used after this call has returned.
    options.onTableCreated = [&server](const krtool::CatalogTable& t) {
      const KRString name = u"N'" + t.name + u"'";
      server.OnMatch(
          [name](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.COLUMNS") && kr::Contains(q, name); },
          ColumnsResult(t));
    };
  }
};

TEST_F(Copy, TheSameCopyReachesAServer) {
  ASSERT_EQ(Run({"copy", kExample, "--to", "script:" + ScriptPath(), "--quiet"}), 0) << err_.str();
  // The script is the reference: the server must get the same creates, identity switches and
  // inserts in the same order. Changes drops the rest, such as the batches that make indexes.
  const auto expected = Changes(Batches(ReadFile(ScriptPath())));

  krtest::FakeServer server;
  ServerCopy copy(server);
  copy.options.database = "shop";
  std::ostringstream out, err;
  krtool::CopyReport report;
  ASSERT_EQ(krtool::RunCopy(copy.options, out, err, &report), 0) << err.str();
  std::vector<std::string> sent;
  for (const auto& s : server.Statements()) sent.push_back(AsRun(s));
  EXPECT_EQ(Changes(sent), expected);
  EXPECT_EQ(server.CurrentDatabase(), u"shop");
  for (const auto& t : report.tables) {
    EXPECT_TRUE(t.done) << t.name;
    // The rows counted while copying must match the number expected from the source, even for a
    // table marked as done.
    EXPECT_EQ(t.rows, t.expected) << t.name;
  }
}

TEST_F(Copy, ARefusedStatementStopsTheCopyAndIsKept) {
  krtest::FakeServer server;
  // The prefix begins with a space because that is how the copy writes its inserts; without it the
  // rule would match nothing and the copy would succeed.
  server.FailMatch([](const KRString& s) { return kr::StartsWith(s, u" INSERT INTO [dbo].[order_line]"); },
                   kr::ado::DB_E_ERRORSINCOMMAND,
                   u"The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_order_line_product\".");
  ServerCopy copy(server);
  std::ostringstream out, err;
  krtool::CopyReport report;
  EXPECT_NE(krtool::RunCopy(copy.options, out, err, &report), 0);
  EXPECT_NE(err.str().find("the copy stopped in table order_line after 0 of 3 rows"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("FK_order_line_product"), std::string::npos) << err.str();
  // The message is printed for the user and must not carry the password from the connection
  // settings.
  EXPECT_EQ(err.str().find("p@ss"), std::string::npos);
  // Nothing half-done is reported as done.
  EXPECT_NE(out.str().find("NOT DONE"), std::string::npos) << out.str();
  // Tables are copied in the order customer, product, order, order_line, category,
  // product_category. The refusal in the fourth leaves three done and three not.
  for (const auto& t : report.tables) {
    if (t.name == "order_line" || t.name == "category" || t.name == "product_category") EXPECT_FALSE(t.done) << t.name;
    else EXPECT_TRUE(t.done) << t.name;
  }
  // No table after the failure was touched.
  for (const auto& s : server.Statements()) EXPECT_EQ(s.text.find(u"INSERT INTO [dbo].[category]"), KRString::npos);
  // The refused statement is kept in a file named after its table. The file holds UTF-16, so its
  // bytes are viewed as 16-bit units, half as many as there are bytes.
  const std::string kept = ReadFile(dir_.path() / "docs" / "PlovexErrQuery" / "order_line.txt");
  std::u16string text(reinterpret_cast<const char16_t*>(kept.data()), kept.size() / 2);
  EXPECT_NE(text.find(u"INSERT INTO [dbo].[order_line]"), KRString::npos);
  // A value from the rows shows that the statement was kept with its data and not just its
  // beginning.
  EXPECT_NE(text.find(u"N'TEA-001'"), KRString::npos);
}

TEST_F(Copy, ExistingTablesAreRefusedUnlessReplaced) {
  krtest::FakeServer server;
  // Makes the server report one table of the example, product, as already there.
  server.OnMatch([](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.TABLES"); },
                 krtest::ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"}).TextRow({u"product", u"dbo"}));
  ServerCopy copy(server);
  std::ostringstream out, err;
  // EXPECT_THROW checks only the type of the exception. The inner catch looks at the message and
  // then throws again, so that the outer check still sees it.
  EXPECT_THROW(
      {
        try {
          krtool::RunCopy(copy.options, out, err);
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("already has the table product"), std::string::npos) << e.what();
          throw;
        }
      },
      std::runtime_error);
  // The refusal must come before the first table is made, or the target would be left with part of
  // the copy.
  for (const auto& s : server.Statements()) EXPECT_EQ(s.text.find(u"CREATE TABLE"), KRString::npos);

  // The same server still reports product, so the only change between the two runs is the replace
  // option.
  copy.options.replace = true;
  EXPECT_EQ(krtool::RunCopy(copy.options, out, err), 0) << err.str();
  bool dropped = false;
  for (const auto& s : server.Statements()) dropped = dropped || s.text == u"DROP TABLE [dbo].[product]";
  EXPECT_TRUE(dropped);
}

TEST_F(Copy, BadSourcesAreRefusedWithTheirNames) {
  // A file that exists but is no database must get another message than a path that does not
  // exist; the two cases below tell them apart.
  std::ofstream(dir_.path() / "garbage.db") << "this is not a database, only text that looks nothing like one";
  struct Case {
    std::string source;
    const char* message;
  } cases[] = {
      {(dir_.path() / "missing.db").string(), "no SQLite database"},
      {(dir_.path() / "garbage.db").string(), "garbage.db is not a usable SQLite database"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"copy", c.source, "--to", "script:" + ScriptPath()}), 1) << c.source;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    // A source that cannot be read must not leave a script under the target's name.
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  }
  // These three are wrong command lines: no source, a job count of zero, and a --map without "=".
  // They give 2, where a copy that fails gives 1.
  EXPECT_EQ(Run({"copy"}), 2);
  EXPECT_EQ(Run({"copy", kExample, "--jobs", "0"}), 2);
  EXPECT_EQ(Run({"copy", kExample, "--map", "TEXT"}), 2);
}

TEST_F(Copy, TextThatAScriptRunnerWouldReadStaysInsideItsLiteral) {
  const std::string source = (dir_.path() / "notes.sql").string();
  // The first text has GO on a line of its own, ended by a carriage return and a line feed; the
  // second holds $(PRICE), which sqlcmd would read as a variable.
  std::ofstream(source) << "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT);\n"
                           "INSERT INTO note VALUES (1, 'first' || char(10) || 'GO' || char(13) || char(10) || 'last');\n"
                           "INSERT INTO note VALUES (2, 'costs $(PRICE) today');\n";
  ASSERT_EQ(Run({"copy", source, "--to", "script:" + ScriptPath(), "--quiet"}), 0) << err_.str();
  const std::string script = ReadFile(ScriptPath());
  AddToCorpus(script);
  // Line breaks are written as NCHAR(10) and NCHAR(13) between pieces of the literal, so GO never
  // starts a line of the script. The server joins the pieces to the same text.
  EXPECT_NE(script.find("N'first'+NCHAR(10)+N'GO'+NCHAR(13)+NCHAR(10)+N'last'"), std::string::npos) << script;
  // The literal is cut between the dollar sign and the bracket, so the runner does not find "$("
  // while the joined value is unchanged.
  EXPECT_NE(script.find("N'costs $'+N'(PRICE) today'"), std::string::npos) << script;
  // Batches splits only at a plain GO. The GO of this source is followed by a carriage return, so
  // if it were written raw it would stay inside a batch and be found here.
  for (const auto& b : Batches(script)) EXPECT_EQ(b.find("\nGO"), std::string::npos) << b;
}

TEST_F(Copy, ALongTextWithLineBreaksIsNotCutAtFourThousandCharacters) {
  const std::string source = (dir_.path() / "long.sql").string();
  // 5000 characters with a line break: joined pieces would be cut at 4000.
  std::ofstream(source) << "CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT);\n"
                           "INSERT INTO doc VALUES (1, 'start' || char(10) || printf('%.4990c', 'x'));\n"
                           "INSERT INTO doc VALUES (2, 'short' || char(10) || 'text');\n";
  ASSERT_EQ(Run({"copy", source, "--to", "script:" + ScriptPath(), "--quiet"}), 0) << err_.str();
  const std::string script = ReadFile(ScriptPath());
  AddToCorpus(script);
  // The first text has 5 + 1 + 4990 = 4996 characters. In T-SQL, joining with + gives
  // NVARCHAR(MAX) once one side has that type, so an empty MAX value in front carries the type
  // through the whole chain. The check after this one looks for a comma directly before N'short',
  // which rules out such a CAST there.
  EXPECT_NE(script.find("CAST(N'' AS NVARCHAR(MAX))+N'start'+NCHAR(10)+N'xxx"), std::string::npos);
  // A short text keeps its plain form.
  EXPECT_NE(script.find(",N'short'+NCHAR(10)+N'text'"), std::string::npos) << script.substr(0, 400);
}

TEST_F(Copy, AScriptThatCannotBeWrittenWholeIsNotPassedOffAsWhole) {
  const std::string source = (dir_.path() / "odd.sql").string();
  // A default holding a line GO cannot stand in a script batch.
  std::ofstream(source) << "CREATE TABLE a (id INTEGER PRIMARY KEY);\n"
                           "CREATE TABLE b (id INTEGER PRIMARY KEY, t TEXT DEFAULT 'x\nGO\ny');\n"
                           "INSERT INTO a VALUES (1);\n";
  // Table a can be written and table b cannot, so the copy fails after it has begun to write.
  EXPECT_EQ(Run({"copy", source, "--to", "script:" + ScriptPath()}), 1);
  EXPECT_NE(err_.str().find("the copy stopped in table b"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("reads as GO"), std::string::npos) << err_.str();
  EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  // An unfinished script keeps the .part name, and the final name is not there at all. Someone who
  // runs the final name can therefore not take a fragment for the whole.
  EXPECT_TRUE(std::filesystem::exists(ScriptPath() + ".part"));
  EXPECT_NE(err_.str().find("the script is incomplete"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("NOT DONE"), std::string::npos) << out_.str();
}

// The fake server serves one thread at a time: every call of its connections
// goes through one lock, as a server serialises nothing for us otherwise.
class OneAtATime : public kr::ado::Provider {
 public:
  // Wraps the provider given and passes calls on to it. The wrapper shares ownership, so the inner
  // provider lives at least as long as this one.
  explicit OneAtATime(std::shared_ptr<kr::ado::Provider> inner) : inner_(std::move(inner)) {}
  kr::ado::ConnectionPtr CreateConnection() override {
    std::lock_guard<std::mutex> g(lock_);
    // The connection gets a reference to this provider's lock, not a lock of its own, so calls on
    // different connections exclude each other too. The provider must therefore outlive its
    // connections.
    return kr::ado::ConnectionPtr(std::make_shared<Locked>(inner_->CreateConnection(), lock_));
  }
  kr::ado::RecordsetPtr CreateRecordset() override {
    std::lock_guard<std::mutex> g(lock_);
    return inner_->CreateRecordset();
  }
  kr::ado::CommandPtr CreateCommand() override {
    std::lock_guard<std::mutex> g(lock_);
    return inner_->CreateCommand();
  }
  kr::ado::ParameterPtr CreateParameter() override {
    std::lock_guard<std::mutex> g(lock_);
    return inner_->CreateParameter();
  }

 private:
  // Each override takes the shared lock and forwards its arguments unchanged. std::mutex cannot be
  // locked twice by one thread, so no override may call another override of this wrapper while it
  // holds the lock.
  struct Locked : kr::ado::Connection {
    Locked(kr::ado::ConnectionPtr c, std::mutex& m) : inner(std::move(c)), lock(m) {}
    void Open(const KRString& a, const KRString& b, const KRString& c, int o) override {
      std::lock_guard<std::mutex> g(lock);
      inner->Open(a, b, c, o);
    }
    void Close() override {
      std::lock_guard<std::mutex> g(lock);
      inner->Close();
    }
    int GetState() override {
      std::lock_guard<std::mutex> g(lock);
      return inner->GetState();
    }
    KRString GetDefaultDatabase() override {
      std::lock_guard<std::mutex> g(lock);
      return inner->GetDefaultDatabase();
    }
    void SetDefaultDatabase(const KRString& n) override {
      std::lock_guard<std::mutex> g(lock);
      inner->SetDefaultDatabase(n);
    }
    std::unique_ptr<kr::ado::Rows> ExecuteRows(const KRString& t, int o) override {
      std::lock_guard<std::mutex> g(lock);
      return inner->ExecuteRows(t, o);
    }
    std::unique_ptr<kr::ado::Rows> OpenRows(const KRString& s, int c, int l, int o, int loc) override {
      std::lock_guard<std::mutex> g(lock);
      return inner->OpenRows(s, c, l, o, loc);
    }
    std::unique_ptr<kr::ado::Rows> ExecuteCommand(const kr::ado::Command& c, int o) override {
      std::lock_guard<std::mutex> g(lock);
      return inner->ExecuteCommand(c, o);
    }
    kr::ado::ConnectionPtr inner;
    std::mutex& lock;
  };
  std::shared_ptr<kr::ado::Provider> inner_;
  std::mutex lock_;
};

TEST_F(Copy, SeveralJobsCopyEveryRowAndFillParentsFirst) {
  krtest::FakeServer server;
  // The provider is fetched after the fake server was built, and kept so that it can be put back
  // after the copy.
  std::shared_ptr<kr::ado::Provider> fake = kr::ado::GetProvider();
  kr::ado::SetProvider(std::make_shared<OneAtATime>(fake));
  ServerCopy copy(server);
  std::mutex rules;
  // A copy of the callback is taken before the member is replaced. Calling the member from inside
  // the new callback would make it call itself without end.
  auto add = copy.options.onTableCreated;
  copy.options.onTableCreated = [&](const krtool::CatalogTable& t) {
    // With several jobs, tables can be created on different threads, and adding a rule changes the
    // server's shared list.
    std::lock_guard<std::mutex> g(rules);
    add(t);
  };
  copy.options.jobs = 3;
  std::ostringstream out, err;
  krtool::CopyReport report;
  const int rc = krtool::RunCopy(copy.options, out, err, &report);
  // Put back before the first ASSERT, because a failing ASSERT leaves the test and later tests
  // would then run with the wrapper.
  kr::ado::SetProvider(fake);
  ASSERT_EQ(rc, 0) << err.str();
  for (const auto& t : report.tables) EXPECT_TRUE(t.done && t.rows == t.expected) << t.name;

  // A table's rows go in only after all rows of the tables it references.
  std::map<std::string, size_t> first, last;
  const auto& statements = server.Statements();
  for (size_t i = 0; i < statements.size(); ++i) {
    std::smatch m;
    const std::string text = kr::ToUtf8(statements[i].text);
    if (!std::regex_search(text, m, std::regex(R"(^ INSERT INTO \[dbo\]\.\[([a-z_]+)\])"))) continue;
    // The first index of a table is set once and the last one is overwritten by each further
    // insert, so the two span its inserts even where those of other tables lie between them.
    if (!first.count(m[1])) first[m[1]] = i;
    last[m[1]] = i;
  }
  // The references between the tables of the example, each as child and parent.
  const std::pair<const char*, const char*> keys[] = {{"order", "customer"},           {"order_line", "order"},
                                                      {"order_line", "product"},       {"product_category", "product"},
                                                      {"product_category", "category"}};
  // A child without inserts gets index 0 from the map, which is greater than no index, so the
  // check fails for it.
  for (const auto& [child, parent] : keys) EXPECT_GT(first[child], last[parent]) << child << " before " << parent;
}

TEST_F(Copy, KeysOnACycleOfTablesAreAddedAfterTheRows) {
  const std::string source = (dir_.path() / "cycle.sql").string();
  // emp references itself and dept, and dept references emp, so no order of the two tables lets
  // each key be made together with its table. The row of emp with boss 1 and dept 10 also points
  // to a row of dept that is inserted later.
  std::ofstream(source) << "CREATE TABLE emp (id INTEGER PRIMARY KEY, boss INTEGER REFERENCES emp(id), "
                           "dept INTEGER REFERENCES dept(id));\n"
                           "CREATE TABLE dept (id INTEGER PRIMARY KEY, head INTEGER REFERENCES emp(id));\n"
                           "INSERT INTO emp VALUES (1, NULL, 10), (2, 1, 10);\n"
                           "INSERT INTO dept VALUES (10, 1);\n";
  ASSERT_EQ(Run({"copy", source, "--to", "script:" + ScriptPath(), "--quiet"}), 0) << err_.str();
  const std::string script = ReadFile(ScriptPath());
  AddToCorpus(script);
  const auto batches = Batches(script);
  // batches.size() means that no ALTER TABLE was seen. That value would pass the order check
  // below, and the count of two added keys then catches it.
  size_t lastInsert = 0, firstAlter = batches.size();
  std::vector<std::string> added;
  for (size_t i = 0; i < batches.size(); ++i) {
    if (batches[i].find("INSERT INTO") != std::string::npos) lastInsert = i;
    if (batches[i].rfind("ALTER TABLE", 0) == 0) {
      firstAlter = std::min(firstAlter, i);
      added.push_back(batches[i]);
    }
  }
  EXPECT_GT(firstAlter, lastInsert) << script;
  // The table created first waits for nothing: its keys to the other table and to itself come later.
  ASSERT_EQ(added.size(), 2u) << script;
  EXPECT_NE(added[0].find("REFERENCES [dbo].[dept]"), std::string::npos) << added[0];
  EXPECT_NE(added[1].find("REFERENCES [dbo].[emp]"), std::string::npos) << added[1];
  // dept is created when emp already exists, so its key needs no ALTER TABLE and is not among the
  // two added ones.
  EXPECT_NE(script.find("CONSTRAINT [FK_dept_emp] FOREIGN KEY ([head])"), std::string::npos) << script;
}

TEST_F(Copy, AScriptWithReplaceDropsItsTablesWhereTheyExist) {
  ASSERT_EQ(Run({"copy", kExample, "--to", "script:" + ScriptPath(), "--quiet", "--replace"}), 0) << err_.str();
  const std::string script = ReadFile(ScriptPath());
  AddToCorpus(script);
  const auto batches = Batches(script);
  std::vector<std::string> drops;
  // The start values matter only if nothing is found; the count of six drops below makes sure that
  // lastDrop was really set.
  size_t firstCreate = batches.size(), lastDrop = 0;
  for (size_t i = 0; i < batches.size(); ++i) {
    if (batches[i].rfind("IF OBJECT_ID(", 0) == 0) {
      drops.push_back(batches[i]);
      lastDrop = i;
    }
    if (batches[i].rfind("CREATE TABLE", 0) == 0) firstCreate = std::min(firstCreate, i);
  }
  ASSERT_EQ(drops.size(), 6u) << script;
  EXPECT_LT(lastDrop, firstCreate);
  // Children before the tables they reference.
  EXPECT_EQ(drops.front(), "IF OBJECT_ID(N'[dbo].[product_category]', N'U') IS NOT NULL DROP TABLE [dbo].[product_category]");
  // The drops run in the reverse of the order of creation: product_category is made last and
  // dropped first, customer is made first and dropped last.
  EXPECT_EQ(drops.back(), "IF OBJECT_ID(N'[dbo].[customer]', N'U') IS NOT NULL DROP TABLE [dbo].[customer]");
  // Before any drop, the keys that reference the tables (from an earlier run, a cycle included) go.
  size_t keys = batches.size();
  // The batch is recognised by its list of tables, which begins with customer, the first one
  // created. The check after the loop expects product_category, the last one created, at its end.
  for (size_t i = 0; i < batches.size(); ++i)
    if (batches[i].find("FROM sys.foreign_keys WHERE referenced_object_id IN (OBJECT_ID(N'[dbo].[customer]'), ") !=
        std::string::npos)
      keys = std::min(keys, i);
  ASSERT_LT(keys, batches.size()) << script;
  EXPECT_NE(batches[keys].find("OBJECT_ID(N'[dbo].[product_category]')); EXEC sp_executesql @drop"), std::string::npos)
      << batches[keys];
  for (size_t i = 0; i < batches.size(); ++i)
    if (batches[i].rfind("IF OBJECT_ID(", 0) == 0) {
      // One batch removes the keys for the whole list, so it has to stand before each drop and not
      // just before the last.
      EXPECT_LT(keys, i);
    }
}

TEST_F(Copy, ReplacingOnAServerDropsTheKeysThatReferenceTheTablesFirst) {
  krtest::FakeServer server;
  // Two of the six tables are reported as there. The statement that removes keys must name just
  // these two, product and then order, as the text searched for below shows.
  server.OnMatch([](const KRString& q) { return kr::Contains(q, u"INFORMATION_SCHEMA.TABLES"); },
                 krtest::ResultSet::Columns({u"TABLE_NAME", u"TABLE_SCHEMA"})
                     .TextRow({u"product", u"dbo"})
                     .TextRow({u"order", u"dbo"}));
  ServerCopy copy(server);
  copy.options.replace = true;
  std::ostringstream out, err;
  ASSERT_EQ(krtool::RunCopy(copy.options, out, err), 0) << err.str();
  // at is the position of a statement in the server's record, and SIZE_MAX means not found yet, so
  // min keeps the earliest match.
  size_t keys = SIZE_MAX, firstDrop = SIZE_MAX, at = 0;
  for (const auto& s : server.Statements()) {
    if (kr::Contains(s.text, u"FROM sys.foreign_keys WHERE referenced_object_id IN (OBJECT_ID(N'[dbo].[product]'), "
                             u"OBJECT_ID(N'[dbo].[order]'))"))
      keys = std::min(keys, at);
    if (kr::StartsWith(s.text, u"DROP TABLE")) firstDrop = std::min(firstDrop, at);
    ++at;
  }
  ASSERT_NE(keys, SIZE_MAX);
  // Without this check a run that drops nothing would pass, since each found position is less than
  // SIZE_MAX.
  ASSERT_NE(firstDrop, SIZE_MAX);
  // SQL Server refuses to drop a table that a foreign key still references, so the keys have to go
  // before the first DROP TABLE.
  EXPECT_LT(keys, firstDrop);
}

}  // namespace
