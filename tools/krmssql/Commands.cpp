/*
 * Runs the command line: RunCommand picks the command from the first argument, loads the settings
 * file where one is needed and turns failures into exit codes. Commands that talk to a server
 * themselves go through OpenConnection, which checks the settings, connects and releases the
 * connection on the way out. Copy and example share one parser for the type choices, so a preview
 * takes the same options as the copy. Results go to out, while errors and hints go to err, which
 * keeps the output usable in a pipe.
 */
#include "Commands.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <stdexcept>

#include <unistd.h>

#include "Copy.h"
#include "LiveCommands.h"
#include "JsonSerializer.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SqliteSource.h"
#include "TypeChoice.h"
#include "Usage.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRModule.h"
#include "frame/KRSQLValue.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"

namespace krtool {

namespace {

// A connection through the library's factory, opened with the settings; the
// failure names the server and never the password.
struct OpenConnection {
  CKRDatabaseConnection* p = nullptr;
  OpenConnection(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file) {
    CheckConnectable(settings, file);
    if (GetDBConnect(&p) != 0) throw std::runtime_error("the library could not create a connection");
    try {
      p->Create(&settings);
    } catch (CKRException& e) {
      // The destructor does not run for an object whose constructor throws, so the connection has
      // to be freed here. The password is stripped from the library's message before it goes into
      // the new exception.
      FreeDBConnect(&p);
      throw std::runtime_error("cannot connect to " + ServerName(settings) + ": " +
                               WithoutPassword(kr::ToUtf8(e.GetErrMessage()), settings));
    }
  }
  ~OpenConnection() {
    if (p) FreeDBConnect(&p);
  }
  // Two copies would free the same connection twice.
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  CKRDatabaseConnection* operator->() const { return p; }
};

std::unique_ptr<KRStringList> DatabaseNames(CKRDatabaseConnection* connection) {
  auto* mssql = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection);
  // A null result means either that the connection is of another class or that the library gave no
  // list. Databases treats this as an error, while Ping just leaves the line out.
  if (mssql == nullptr) return nullptr;
  return mssql->GetListDatabaseInfo();
}

int Databases(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file, std::ostream& out) {
  OpenConnection connection(settings, file);
  auto names = DatabaseNames(connection.p);
  if (!names) throw std::runtime_error("the server did not list its databases");
  for (const auto& n : *names) out << kr::ToUtf8(n) << "\n";
  return 0;
}

int Ping(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file, std::ostream& out) {
  OpenConnection connection(settings, file);
  const KRString version = connection->GetDBMSVersion();
  auto* mssql = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection.p);
  // The whole version text, its line breaks and tabs as single blanks.
  KRString whole = mssql ? mssql->GetServerVersionText() : version;
  for (char16_t& c : whole)
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  // One replacement pass can leave pairs behind, as four blanks become two, so it repeats until
  // nothing is replaced.
  while (kr::ReplaceAll(whole, u"  ", u" ") > 0) {
  }
  whole = kr::Trim(whole);
  out << "server: " << ServerName(settings) << "\n";
  out << "version: " << (whole.empty() ? std::string("(not reported)") : kr::ToUtf8(whole)) << "\n";
  // The generation the library writes its statements for.
  const int64_t year = mssql && mssql->GetServerGeneration() != 0 ? mssql->GetServerGeneration() : kr::LeadingInt(version);
  // The year is the generation the connection reports or, if that is 0, the number at the start of
  // the version text. Without either it is printed as unknown.
  out << "generation: " << (year > 0 ? std::to_string(year) : std::string("unknown"))
      << (mssql && mssql->GetIsAzureEngine() ? " (Azure)" : "") << "\n";
  if (mssql)
    out << "catalog views: " << (mssql->GetMSSQLVersion() != 0 ? "yes (2005 and later)" : "no (2000 generation)")
        << "\n";
  auto names = DatabaseNames(connection.p);
  if (names) {
    out << "databases:";
    for (const auto& n : *names) out << " " << kr::ToUtf8(n);
    out << "\n";
  }
  return 0;
}

int Query(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& file, const std::string& statement,
          std::ostream& out) {
  OpenConnection connection(settings, file);
  CKRRecordsetQuery* query = nullptr;
  if (GetDBRecordQuery(&query) != 0) throw std::runtime_error("the library could not create a query cursor");
  // Frees the cursor on every way out, exceptions included. It is declared after the connection
  // and so destroyed before it, which means the cursor never outlives the connection it reads
  // from.
  struct Release {
    CKRRecordsetQuery*& q;
    ~Release() { FreeDBRecordQuery(&q); }
  } release{query};
  auto* mssqlQuery = dynamic_cast<CKRMSSQLRecordsetQuery*>(query);
  auto* mssqlConnection = dynamic_cast<CKRMSSQLDatabaseConnection*>(connection.p);
  if (!mssqlQuery || !mssqlConnection) throw std::runtime_error("the library gave an unexpected query cursor");
  mssqlQuery->Create(mssqlConnection, kr::FromUtf8(statement), 0);
  long rows = 0;
  int fields = query->GetFieldCount();
  // Both the move's result and the end-of-rows flag are tested, so an empty result prints no lines
  // and ends with "0 rows".
  for (int ok = query->MoveFirst(); ok && !query->GetEOF(); ok = query->MoveNext()) {
    for (int i = 0; i < fields; ++i) {
      CKRVariant* v = query->GetFieldValue(i);
      if (i) out << '\t';
      // Binary values are written as an SQL literal, since raw bytes could contain tabs and line
      // breaks and would upset the tab-separated output.
      if (v == nullptr || v->IsNull()) out << "NULL";
      else if (v->GetType() == DT_BINARY) out << kr::ToUtf8(MakeSQLValue(*v, u"VARBINARY"));
      else out << kr::ToUtf8(v->GetText());
    }
    out << "\n";
    ++rows;
  }
  out << rows << " rows\n";
  return 0;
}

// The bundled example beside the program: examples/ in the build tree,
// share/krmssql/examples/ when installed.
std::string BundledExample() {
  std::error_code ec;
  // The link leads to the running program itself, so the example is found whatever the current
  // directory is.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) {
    auto dir = exe.parent_path();
    // Both places are tried for the ready database before either is tried for the script, so
    // shop.sql serves only when there is no shop.db.
    candidates = {dir / "examples" / "shop.db", dir / ".." / "share" / "krmssql" / "examples" / "shop.db",
                  dir / "examples" / "shop.sql", dir / ".." / "share" / "krmssql" / "examples" / "shop.sql"};
  }
  for (const auto& c : candidates)
    if (std::filesystem::exists(c, ec)) return std::filesystem::weakly_canonical(c, ec).string();
  throw std::runtime_error("the bundled example is not beside the program (looked for examples/shop.db next to " +
                           (ec ? std::string("the program") : exe.parent_path().string()) +
                           " and in ../share/krmssql/examples); name an SQLite database instead");
}

// The options of the type choices, shared by copy and example (the preview
// shows the choices a copy would make): --modern, --classic, --fit-to-data,
// --map SOURCE=TYPE. Returns false for another argument.
bool ChoiceOption(const std::vector<std::string>& args, size_t& i, ChoiceOptions& choices) {
  // This reference stays on the option's name even after ++i moves on to its value, so messages
  // can still quote it. Advancing i here is also what keeps the caller's loop from reading the
  // value as an argument of its own.
  const std::string& a = args[i];
  if (a == "--modern") {
    choices.modern = true;
  } else if (a == "--classic") {
    choices.modern = false;
  } else if (a == "--fit-to-data") {
    choices.fitToData = true;
  } else if (a == "--bytes-for-bad-text") {
    choices.bytesForBadText = true;
  } else if (a == "--bad-values" || a.rfind("--bad-values=", 0) == 0) {
    std::string how;
    if (a == "--bad-values") {
      if (i + 1 >= args.size()) throw Usage("--bad-values needs text or null");
      how = args[++i];
    } else {
      // 13 is the length of "--bad-values=", so the rest is the value. An empty one is refused
      // below like any other unknown word.
      how = a.substr(13);
    }
    if (how == "text") choices.badValues = ChoiceOptions::BadValuesAsText;
    else if (how == "null") choices.badValues = ChoiceOptions::BadValuesAsNull;
    else throw Usage("--bad-values takes text or null, not " + how);
  } else if (a == "--target") {
    if (i + 1 >= args.size()) throw Usage("--target needs a generation: 2000, 2005 or current");
    const std::string g = args[++i];
    if (g == "2000" || g == "2005") choices.generation = std::stoi(g);
    else if (g == "current") choices.generation = 0;
    else throw Usage("--target takes 2000, 2005 or current, not " + g);
  } else if (a == "--map") {
    if (i + 1 >= args.size()) throw Usage(a + " needs SOURCE=TYPE");
    std::string m = args[++i];
    // The split is at the first '=', and both sides must have text. "--map decimal=FLOAT" stores
    // FLOAT under DECIMAL: only the source name is put in capitals, the target stays as typed, and
    // a later --map for the same source replaces the earlier one.
    size_t eq = m.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == m.size()) throw Usage("--map takes SOURCE=TYPE, not " + m);
    std::string src = m.substr(0, eq);
    for (auto& ch : src) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    choices.maps[src] = m.substr(eq + 1);
  } else {
    return false;
  }
  return true;
}

// A target named FILE.sql is a script, as script:FILE.sql is.
bool IsScriptTarget(const std::string& target) {
  // With the prefix any file name is a script; without it the last four characters decide, in
  // either case, so Shop.SQL counts too.
  if (target.rfind("script:", 0) == 0) return true;
  const size_t n = target.size();
  if (n < 4) return false;
  std::string end = target.substr(n - 4);
  for (auto& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return end == ".sql";
}

int Copy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, SecretBox& box) {
  CopyOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= args.size()) throw Usage(a + " needs " + what);
      return args[++i];
    };
    // The type choices are tried first because the test for a leading '-' further down would
    // reject them as unknown options.
    if (ChoiceOption(args, i, o.choices)) continue;
    if (a == "--to") o.target = value("a TARGET (FILE.sql, script:FILE or a settings file)");
    else if (a == "--database") o.database = value("a database NAME");
    else if (a == "--replace") o.replace = true;
    else if (a == "--resume") o.resume = true;
    else if (a == "--quiet") o.quiet = true;
    else if (a == "--jobs") {
      // The value must parse as a number and lie in the range before it is narrowed to int.
      auto n = kr::ParseInt(kr::FromUtf8(value("a number")));
      if (!n || *n < 1 || *n > 64) throw Usage("--jobs takes a number from 1 to 64");
      o.jobs = static_cast<int>(*n);
    } else if (!a.empty() && a[0] == '-') {
      throw Usage("unknown option " + a);
    } else if (o.source.empty()) {
      o.source = a;
    } else {
      throw Usage("copy takes one SOURCE, not also " + a);
    }
  }
  if (o.source.empty()) throw Usage("copy needs a SOURCE (an SQLite database or .sql script)");
  // A caller may pass another stream than std::cout, so a terminal on standard output alone does
  // not prove that this output goes there.
  o.terminal = ::isatty(STDOUT_FILENO) == 1 && &out == &std::cout;
  CKRMSSQLDatabaseConnectionInfo settings;
  // Gives both spellings one form before RunCopy sees them: shop.sql becomes script:shop.sql, and
  // a target that has the prefix already is left alone.
  if (!o.target.empty() && IsScriptTarget(o.target) && o.target.rfind("script:", 0) != 0)
    o.target = "script:" + o.target;
  if (!o.target.empty() && !IsScriptTarget(o.target)) {
    settings = LoadSettings(o.target, box, true);
    CheckConnectable(settings, o.target);
    // The options only point to the settings, so the object is declared outside this block and
    // lives until RunCopy returns. For a script or a missing target the pointer is not set here.
    o.settings = &settings;
  }
  return RunCopy(o, out, err);
}

// "settings FILE [KEY=VALUE...]": the settings file written with the changes,
// and its connection text shown.
int SettingsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, SecretBox& box) {
  if (args.size() < 2) throw Usage("settings needs a FILE");
  const std::string& file = args[1];
  // The last argument is false here and true in the other commands, because this command may also
  // create a file that does not exist yet.
  CKRMSSQLDatabaseConnectionInfo settings = LoadSettings(file, box, false);
  PasswordInput password;
  password.in = &std::cin;
  password.terminal = ::isatty(STDIN_FILENO) == 1;
  // The changes are collected first and applied afterwards, so --empty-password holds for all of
  // them wherever it stands on the line. An error in any change is thrown before the save, which
  // leaves the file as it was.
  std::vector<std::pair<std::string, std::string>> changes;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--empty-password") {
      password.allowEmpty = true;
      continue;
    }
    size_t eq = args[i].find('=');
    // Only the first '=' separates, so a value may contain more of them: database=a=b sets a=b.
    if (eq == std::string::npos) throw Usage("settings are given as KEY=VALUE, not " + args[i]);
    changes.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
  }
  for (const auto& [key, value] : changes) ApplySetting(settings, key, value, password);
  // Without changes an existing file is only shown and not rewritten, while a new one is written
  // with the settings as loaded.
  if (!changes.empty() || !std::filesystem::exists(file)) {
    JsonSerializer store(&box);
    settings.Serialize(&store);
    store.Save(file);
  }
  if (settings.GetConnectionType() == CT_NAMEDPIPES || settings.GetConnectionType() == CT_SPXIPX)
    err << "krmssql: note: named pipes and SPX do not exist on this system; connect over TCP/IP with: "
           "krmssql settings "
        << file << " transport=tcp\n";
  out << kr::ToUtf8(settings.GetDatabaseConnectionInfo()) << "\n";
  return 0;
}

// "example [SOURCE]": the conversion report of a source, or of the bundled one.
int ExampleCommand(const std::vector<std::string>& args, std::ostream& out) {
  ChoiceOptions choices;
  std::string source;
  for (size_t i = 1; i < args.size(); ++i) {
    if (ChoiceOption(args, i, choices)) continue;
    if (!args[i].empty() && args[i][0] == '-') throw Usage("unknown option " + args[i]);
    if (!source.empty()) throw Usage("example takes at most one SOURCE");
    source = args[i];
  }
  return ConversionReport(source.empty() ? BundledExample() : source, choices, out);
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // A result of 0 or more means that the arguments were answered as a request for usage and is
    // the exit code. Only a negative one lets the command run.
    if (int rc = AnswerUsage(args, out, err); rc >= 0) return rc;
    const std::string& cmd = args[0];
    SecretBox box;
    if (cmd == "settings") return SettingsCommand(args, out, err, box);
    if (cmd == "connstr") {
      if (args.size() != 2) throw Usage("connstr needs a FILE");
      auto settings = LoadSettings(args[1], box, true);
      CheckConnectable(settings, args[1]);
      out << MaskedConnectionString(settings) << "\n";
      return 0;
    }
    if (cmd == "databases" || cmd == "ping") {
      if (args.size() != 2) throw Usage(cmd + " needs a FILE");
      auto settings = LoadSettings(args[1], box, true);
      return cmd == "ping" ? Ping(settings, args[1], out) : Databases(settings, args[1], out);
    }
    if (cmd == "query") {
      if (args.size() != 3) throw Usage("query needs a FILE and a STATEMENT");
      auto settings = LoadSettings(args[1], box, true);
      return Query(settings, args[1], args[2], out);
    }
    if (cmd == "example") return ExampleCommand(args, out);
    if (cmd == "copy") return Copy(args, out, err, box);
    if (cmd == "schema" || cmd == "track" || cmd == "changes") {
      if (args.size() < 2) throw Usage(cmd + " needs a FILE");
      auto settings = LoadSettings(args[1], box, true);
      // The size check above is needed here: with fewer than two arguments this range would start
      // beyond the end.
      std::vector<std::string> rest(args.begin() + 2, args.end());
      if (cmd == "schema") return SchemaCommand(settings, args[1], rest, out, box);
      if (cmd == "track") return TrackCommand(settings, args[1], rest, out);
      return ChangesCommand(settings, args[1], rest, out);
    }
    throw Usage("unknown command " + cmd);
  } catch (const Usage& u) {
    // Mistakes in the command line give 2 and a usage hint, whereas failures while working give 1
    // and the message alone, so scripts can tell them apart.
    err << "krmssql: " << u.what() << "\n" << UsageAfterError(args);
    return 2;
  } catch (CKRException& e) {
    err << "krmssql: " << kr::ToUtf8(e.GetErrMessage()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "krmssql: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace krtool
