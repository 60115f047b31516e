#include "Commands.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <stdexcept>

#include "JsonSerializer.h"
#include "SqliteSource.h"
#include "SecretBox.h"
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

const char* kUsage =
    "usage: krmssql COMMAND ...\n"
    "  settings FILE [KEY=VALUE ...]  create or change a connection settings file and describe it;\n"
    "                                 keys: host port user password database schema charset\n"
    "                                 auth=sql|windows transport=tcp|default|pipes|spx azure=0|1\n"
    "                                 encrypt=0|1 tls12=0|1 trust=0|1 cursor=client|server;\n"
    "                                 password=- reads the password from standard input\n"
    "  connstr FILE                   show the connection string built from the settings\n"
    "                                 (the password masked)\n"
    "  databases FILE                 connect with the settings and list the server's databases\n"
    "  query FILE STATEMENT           connect, run the statement and print its rows (tab separated)\n"
    "  example [SOURCE]               convert the columns of an SQLite database (a file, or a .sql\n"
    "                                 script; default examples/shop.sql) to SQL Server column types\n"
    "                                 and report the verdict of the type map on each choice\n";

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Flag(const std::string& key, const std::string& v) {
  if (v == "1" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "false") return false;
  throw Usage(key + " takes 0 or 1");
}

void Apply(CKRMSSQLDatabaseConnectionInfo& s, const std::string& key, std::string value, std::istream& in) {
  KRString w = kr::FromUtf8(value);
  if (key == "host") s.SetHostName(w);
  else if (key == "port") {
    auto p = kr::ParseInt(w);
    if (!p || *p <= 0 || *p > 65535) throw Usage("port takes a number from 1 to 65535");
    s.SetHostPort(static_cast<int32_t>(*p));
  } else if (key == "user") s.SetUserName(w);
  else if (key == "password") {
    // Never from the command line, where other users could read it.
    if (value != "-") throw Usage("give the password as password=- and type it on standard input");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.SetUserPass(kr::FromUtf8(line));
  } else if (key == "database") s.SetDatabaseName(w);
  else if (key == "schema") s.SetSchema(w);
  else if (key == "charset") s.SetCharSet(w);
  else if (key == "auth") {
    if (value == "sql") s.SetAuthType(AT_SQLSERVER);
    else if (value == "windows") s.SetAuthType(AT_WINDOWS);
    else throw Usage("auth takes sql or windows");
  } else if (key == "transport") {
    static const std::map<std::string, ConnectionType> types = {
        {"tcp", CT_TCPIP}, {"default", CT_DEFAULT}, {"spx", CT_SPXIPX}, {"pipes", CT_NAMEDPIPES}};
    auto it = types.find(value);
    if (it == types.end()) throw Usage("transport takes tcp, default, pipes or spx");
    s.SetConnectionType(it->second);
  } else if (key == "azure") s.SetIsAzure(Flag(key, value));
  else if (key == "encrypt") s.SetEncryptFlag(Flag(key, value));
  else if (key == "tls12") s.SetTLS_1_2_Protocol(Flag(key, value));
  else if (key == "trust") s.SetTrustServerCertificate(Flag(key, value));
  else if (key == "cursor") {
    if (value == "client") s.SetCursorLocation(CL_CLIENT);
    else if (value == "server") s.SetCursorLocation(CL_SERVER);
    else throw Usage("cursor takes client or server");
  } else {
    throw Usage("unknown setting " + key);
  }
}

// An SQLite column as the converter sees another system's column. SQLite
// keeps all text as Unicode and integers as 64 bits, so its declared types
// are read as the source names that keep every value.
class SourceColumnInfo : public CKRMSSQLFieldInfo {
 public:
  DBTypes GetDBType() override { return kSourceSystem; }
  // The library passes other systems' numbers through without reading them.
  static constexpr DBTypes kSourceSystem = static_cast<DBTypes>(21);
};

// The SQL Server column, remembering the kind of the column it came from:
// the type map judges a choice against that.
class TargetColumnInfo : public CKRMSSQLFieldInfo {
 public:
  void SetSourceKind(DataTypes kind) { m_nDataType = kind; }
};

DataTypes SourceKind(const KRString& sourceType) {
  if (sourceType == u"LONGBLOB") return DT_BINARY;
  if (sourceType == u"DATETIME") return DT_DATETIME;
  if (sourceType == u"CHAR" || sourceType == u"TEXT" || sourceType == u"CUSTOM_TEXT") return DT_STRING;
  return DT_NUMBER;
}

KRString SourceTypeName(const SourceColumn& c) {
  const std::string& t = c.baseType;
  auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
  if (t == "SMALLINT" || t == "BIGINT" || t == "MEDIUMINT") return kr::FromUtf8(t);
  if (t == "TINYINT" || t == "BOOLEAN" || t == "BOOL") return u"SMALLINT";
  if (has("INT")) return u"BIGINT";
  if (t == "DECIMAL" || t == "NUMERIC") return u"DECIMAL";
  if (has("REAL") || has("FLOA") || has("DOUB")) return u"DOUBLE";
  if (t == "DATETIME" || t == "DATE" || t == "TIMESTAMP" || t == "TIME") return u"DATETIME";
  if (t.empty() || has("BLOB")) return u"LONGBLOB";
  if (has("CHAR") && c.length > 0) return u"CHAR";  // becomes NVARCHAR(n)
  if (has("CHAR") || has("CLOB") || has("TEXT")) return u"TEXT";
  return u"CUSTOM_TEXT";
}

const char* VerdictText(KRTypeErrors e) {
  switch (e) {
    case TE_OK: return "ok";
    case TE_MAP_NARROWER: return "NARROWER than the source";
    case TE_MAP_NO_IDENTITY: return "loses the auto-increment";
    case TE_MAP_OTHER_KIND: return "another kind of type";
    case TE_MAP_OTHER_KIND_NO_IDENTITY: return "another kind, loses the auto-increment";
    case TE_MAP_OTHER_KIND_NARROWER: return "another kind, narrower";
    default: return "check";
  }
}

int Example(const std::string& path, std::ostream& out) {
  auto tables = ReadSqliteStructure(path);
  const KRString version = u"Microsoft SQL Server 2019";
  CKRMSSQLFieldTypeMapping mapping(version);
  // Column types are written as they would be in the target database, so
  // the columns belong to a table of a database of that server version.
  CKRMSSQLDatabaseInfo database;
  database.SetVersion(version);
  int lossy = 0;
  for (const auto& t : tables) {
    auto* table = new CKRMSSQLTableInfo();
    table->SetName(kr::FromUtf8(t.name));
    table->SetDatabaseInfo(&database);
    database.AddTable(table);
    out << "table " << t.name << "\n";
    for (const auto& c : t.columns) {
      SourceColumnInfo source;
      source.SetName(kr::FromUtf8(c.name));
      source.SetSrcName(kr::FromUtf8(c.name));
      source.SetSQLType(SourceTypeName(c));
      source.SetSQLLength(c.length);
      source.SetSQLScale(c.scale);
      source.SetSrcTypeString(kr::FromUtf8(c.type));
      source.SetNULLable(c.notNull || c.primaryKey ? 0 : 1);
      source.SetAutoIncrement(c.autoIncrement ? 1 : 0);
      if (c.hasDefault) source.SetDefault(kr::FromUtf8(c.defaultValue), KRString());

      auto* target = new TargetColumnInfo();
      table->AddField(target);
      target->SetTableInfo(table);
      target->ConvertCustomStructure(&source);
      target->SetType(source.GetSQLType());
      target->SetLength(c.length);
      target->SetScale(c.scale);
      target->SetSourceKind(SourceKind(source.GetSQLType()));
      mapping.BeginField(target);
      KRTypeErrors verdict = TE_OK;
      if (mapping.CreateType(source.GetSQLType(), target->GetSQLType()) != nullptr) {
        mapping.CheckMapping();
        verdict = target->CKRObjectInfo::GetCorrect();
      }
      if (verdict != TE_OK) ++lossy;
      std::string typeText = kr::ToUtf8(kr::Trim(target->GetSQLTypeString()));
      out << "  " << c.name << "  " << (c.type.empty() ? "(no type)" : c.type) << "  ->  " << typeText << "  ["
          << VerdictText(verdict) << "]\n";
    }
  }
  out << tables.size() << " tables, " << lossy << " column choices to review\n";
  return 0;
}

}  // namespace

// Reads the settings file, or gives the defaults when it does not exist yet.
CKRMSSQLDatabaseConnectionInfo LoadSettings(const std::string& file, SecretBox& box, bool mustExist) {
  CKRMSSQLDatabaseConnectionInfo settings;
  if (std::filesystem::exists(file)) {
    JsonSerializer store = JsonSerializer::Load(file, &box);
    settings.UnSerialize(&store, nullptr);
  } else if (mustExist) {
    throw std::runtime_error("no settings file " + file + " (create it with: krmssql settings " + file + " host=...)");
  }
  return settings;
}

std::string MaskedConnectionString(const CKRMSSQLDatabaseConnectionInfo& settings) {
  CKRMSSQLDatabaseConnectionInfo copy(settings);
  if (!copy.GetUserPass().empty()) copy.SetUserPass(u"********");
  return kr::ToUtf8(copy.GetConnectionString());
}

namespace {

int Databases(CKRMSSQLDatabaseConnectionInfo& settings, std::ostream& out) {
  CKRMSSQLDatabaseConnection connection;
  connection.Create(&settings);
  auto names = connection.GetListDatabaseInfo();
  if (!names) throw std::runtime_error("the server did not list its databases");
  for (const auto& n : *names) out << kr::ToUtf8(n) << "\n";
  return 0;
}

int Query(CKRMSSQLDatabaseConnectionInfo& settings, const std::string& statement, std::ostream& out) {
  CKRMSSQLDatabaseConnection connection;
  connection.Create(&settings);
  CKRMSSQLRecordsetQuery query;
  query.Create(&connection, kr::FromUtf8(statement), 0);
  long rows = 0;
  int fields = query.GetFieldCount();
  for (int ok = query.MoveFirst(); ok && !query.GetEOF(); ok = query.MoveNext()) {
    for (int i = 0; i < fields; ++i) {
      CKRVariant* v = query.GetFieldValue(i);
      if (i) out << '\t';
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

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
      (args.empty() ? err : out) << kUsage;
      return args.empty() ? 2 : 0;
    }
    const std::string& cmd = args[0];
    SecretBox box;
    if (cmd == "settings") {
      if (args.size() < 2) throw Usage("settings needs a FILE");
      const std::string& file = args[1];
      CKRMSSQLDatabaseConnectionInfo settings = LoadSettings(file, box, false);
      for (size_t i = 2; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos) throw Usage("settings are given as KEY=VALUE, not " + args[i]);
        Apply(settings, args[i].substr(0, eq), args[i].substr(eq + 1), std::cin);
      }
      if (args.size() > 2 || !std::filesystem::exists(file)) {
        JsonSerializer store(&box);
        settings.Serialize(&store);
        store.Save(file);
      }
      out << kr::ToUtf8(settings.GetDatabaseConnectionInfo()) << "\n";
      return 0;
    }
    if (cmd == "connstr") {
      if (args.size() != 2) throw Usage("connstr needs a FILE");
      out << MaskedConnectionString(LoadSettings(args[1], box, true)) << "\n";
      return 0;
    }
    if (cmd == "databases") {
      if (args.size() != 2) throw Usage("databases needs a FILE");
      auto settings = LoadSettings(args[1], box, true);
      return Databases(settings, out);
    }
    if (cmd == "query") {
      if (args.size() != 3) throw Usage("query needs a FILE and a STATEMENT");
      auto settings = LoadSettings(args[1], box, true);
      return Query(settings, args[2], out);
    }
    if (cmd == "example") {
      if (args.size() > 2) throw Usage("example takes at most one SOURCE");
      return Example(args.size() == 2 ? args[1] : std::string("examples/shop.sql"), out);
    }
    throw Usage("unknown command " + cmd);
  } catch (const Usage& u) {
    err << "krmssql: " << u.what() << "\n" << kUsage;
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
