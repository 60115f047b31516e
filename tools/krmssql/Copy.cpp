/*
 * Copies an SQLite database into SQL Server or into a script for it, and can also just report how
 * each column would convert. Both entry points read the structure and have BuildPlan settle types,
 * names, keys and indexes in one Plan. A copy then says the plan and ends there if it has faults;
 * otherwise it opens the destination, connects, creates the tables, fills them and runs the late
 * stages. Plans point into the vector of source tables, so that vector must outlive them
 * unchanged. Table reports match plan.tables by position, which is how a stage names the table it
 * stopped in.
 */
#include "Copy.h"

#include "ColumnDefaults.h"
#include "ColumnPlanning.h"
#include "KeyPlanning.h"
#include "ViewTranslation.h"
#include "CopyInternals.h"
#include "CopyFinish.h"
#include "CopyReport.h"
#include "CopyTarget.h"
#include "RowWriter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CopyScheduler.h"
#include "KeyFolding.h"
#include "Settings.h"
#include "SqliteSource.h"
#include "catalog/KRField.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "catalog/KRMSSQLTableSet.h"
#include "catalog/KRTable.h"
#include "catalog/KRTableSet.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "data/KRMSSQLRecordset.h"
#include "data/KRRecordset.h"
#include "frame/KRException.h"
#include "frame/KRResources.h"
#include "frame/KRSQLValue.h"
#include "model/KRDatabaseInfo.h"
#include "model/KRForeignKeyInfo.h"
#include "model/KRIndexInfo.h"
#include "model/KRTableInfo.h"
#include "types/KRFieldTypeMapping.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLFieldTypeMapping.h"
#include "types/KRMSSQLTableInfo.h"

namespace krtool {

namespace {

// Views that SQL Server reads as SQLite does are made after the tables;
// the others, and what else the copy leaves out, are said.
void PlanViews(SqliteDatabase& db, Plan& plan) {
  for (const auto& [name, sql] : db.ReadViews()) {
    std::string select, why;
    // TranslateView fills select when it succeeds and why when it does not, so each view ends
    // either in plan.views or in a message, never in both.
    if (TranslateView(sql, select, why)) plan.views.emplace_back(name, select);
    else plan.messages.push_back("view " + name + " is not copied: it uses " + why + ", which SQL Server does not share");
  }
  // rfind with position 0 tests only the start of the text: "view v" gets the SELECT reason,
  // "trigger x" the body reason, and whatever has another prefix just "is not copied".
  for (const auto& u : db.ReadUncopied())
    plan.messages.push_back(u + (u.rfind("view ", 0) == 0      ? " is not copied (its SELECT is SQLite's)"
                                 : u.rfind("trigger ", 0) == 0 ? " is not copied (its body is SQLite's)"
                                                                : " is not copied"));
}

// Choices first, for all tables: keys of one table decide lengths in another.
std::vector<TablePlan> ChooseColumnTypes(SqliteDatabase& db, const std::vector<SourceTable>& tables,
                                         const ChoiceOptions& choices) {
  // The result runs parallel to tables: byIndex[i] plans tables[i]. It gets its full size at once,
  // so the pointers into it that are handed out further down stay valid.
  std::vector<TablePlan> byIndex(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const SourceTable& t = tables[i];
    TablePlan& tp = byIndex[i];
    tp.source = &t;
    tp.columns.resize(t.columns.size());
    std::vector<bool> needed(t.columns.size());
    for (size_t c = 0; c < t.columns.size(); ++c) {
      ColumnPlan& cp = tp.columns[c];
      // A column counts as a key from either end of a reference. If orders.customer_id refers to
      // customers.id, the scan over all tables marks id too, even when customers itself names no
      // key on it. Names are folded with Upper because SQLite matches them without case.
      cp.key = t.IsKeyColumn(t.columns[c].name);
      // The other side of a foreign key is a key column too.
      for (const auto& other : tables)
        for (const auto& k : other.foreignKeys)
          if (Upper(k.refTable) == Upper(t.name))
            for (const auto& rc : k.refColumns)
              if (Upper(rc) == Upper(t.columns[c].name)) cp.key = true;
      needed[c] = NeedsStatistics(t.columns[c], cp.key, choices);
    }
    // The statistics are read for the whole table in one call, which is why the loop above first
    // collects what each column needs. ChooseType below works from the results, so the three steps
    // cannot be merged into one loop.
    ReadStatistics(db, t, tp, needed, choices);
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const auto [indexChars, keyChars] = TextShares(t, t.columns[c], choices);
      tp.columns[c].choice =
          ChooseType(t.columns[c], tp.columns[c].key, tp.columns[c].stats, choices, indexChars, keyChars);
    }
  }
  // Runs only when every table has its choices, since the two ends of a key usually lie in
  // different tables. The lambda hands out pointers to the stored choice and statistics, so a
  // change made through them lands directly in byIndex.
  AlignForeignKeys(tables, [&](size_t table, size_t column) {
    ColumnPlan& cp = byIndex[table].columns[column];
    return ChoiceOf{&cp.choice, &cp.stats, &tables[table].columns[column]};
  });
  UnifyKeyLengths(byIndex, tables);
  return byIndex;
}

// Makes the library's description of the table and hands it to plan.database. tp.info is a plain
// pointer to that same object, and the later steps fill and judge the table through it, so this
// must come before them.
void NewTableInfo(const SourceTable& t, TablePlan& tp, Plan& plan) {
  CKRTableInfo* info = nullptr;
  Check(GetDBTableInfo(&info), "a table description");
  info->SetName(W(t.name));
  info->SetSrcName(W(t.name));
  plan.database->AddTable(info);
  tp.info = info;
}

// Names the server refuses: too long, or equal to another once trimmed.
void CheckNames(const SourceTable& t, TablePlan& tp, std::map<KRString, const std::string*>& tableNames) {
  // The server takes no longer names; a generated name is fitted, a source name is the user's to change.
  if (W(t.name).size() > kMaxName)
    tp.faults.push_back(t.name + ": the table name has " + std::to_string(W(t.name).size()) +
                        " characters; SQL Server takes at most 128 (rename the table in the source)");
  // The size is that of the wide string, so the limit is measured in UTF-16 units and not in the
  // bytes of the UTF-8 source name. This is a fault, not a warning: it keeps the copy from
  // starting.
  for (const auto& c : t.columns)
    if (W(c.name).size() > kMaxName)
      tp.faults.push_back(ColumnLabel(t, c) + ": the column name has " + std::to_string(W(c.name).size()) +
                          " characters; SQL Server takes at most 128 (rename the column in the source)");

  for (const auto& c : t.columns)
    if (NameOf(c.name) != W(c.name))
      tp.warnings.push_back(ColumnLabel(t, c) + ": the name loses its leading and trailing blanks: [" +
                            U8(NameOf(c.name)) + "]");
  if (NameOf(t.name) != W(t.name))
    tp.warnings.push_back(t.name + ": the name loses its leading and trailing blanks: [" + U8(NameOf(t.name)) + "]");
  // Trimmed, two source names may become one, which the server refuses
  // (and rows would be written by name into the wrong column); it compares
  // names without case.
  const char* const sameName = " on SQL Server, which drops leading and trailing blanks and ignores case; "
                               "rename one in the source";
  // The key is the name as the server compares it, trimmed and in upper case; the value points to
  // the source spelling for the message. With the columns "Id" and "id " both keys are ID: the
  // first stays in the map and the second is reported against it.
  std::map<KRString, const std::string*> columnNames;
  for (const auto& c : t.columns) {
    auto [at, added] = columnNames.emplace(kr::ToUpper(NameOf(c.name)), &c.name);
    if (!added)
      tp.faults.push_back(t.name + ": the columns \"" + *at->second + "\" and \"" + c.name + "\" are both [" +
                          U8(NameOf(c.name)) + "]" + sameName);
  }
  // Unlike columnNames, this map belongs to the caller and is passed along from table to table, so
  // a clash is found between tables described in different calls.
  auto [tableAt, tableAdded] = tableNames.emplace(kr::ToUpper(NameOf(t.name)), &t.name);
  if (!tableAdded)
    tp.faults.push_back(t.name + ": the tables \"" + *tableAt->second + "\" and \"" + t.name + "\" are both [" +
                        U8(NameOf(t.name)) + "]" + sameName);
}

// An INTEGER PRIMARY KEY counts up by itself only as the row id of a
  // rowid table; one that is also a foreign key always takes its value
  // from the other table. Neither is an IDENTITY, whose explicit values
  // later inserts could not give.
bool IdentityAllowed(SqliteDatabase& db, const SourceTable& t, TablePlan& tp) {
  // The answer is for the table as a whole: one auto-increment column with a reason against it
  // turns identity off. A table without such a column returns true, which has no effect in
  // PlanReseed, as that looks only at auto-increment columns.
  bool identity = true;
  for (const auto& c : t.columns) {
    if (!c.autoIncrement) continue;
    std::string why;
    for (const auto& k : t.foreignKeys)
      for (const auto& col : k.columns)
        if (Upper(col) == Upper(c.name)) why = "it is also a foreign key to " + k.refTable;
    try {
      // In SQLite's table list wr is 1 for a WITHOUT ROWID table. If the column is a foreign key
      // as well, this reason replaces that one in the note; the outcome is the same.
      if (db.QueryText("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = " + SqliteLiteral(t.name)) ==
          "1")
        why = "the table is WITHOUT ROWID";
    } catch (const std::runtime_error&) {
      // An SQLite without the table list: such tables keep the identity.
    }
    if (why.empty()) continue;
    identity = false;
    tp.notes.push_back(ColumnLabel(t, c) + ": INTEGER PRIMARY KEY without IDENTITY: " + why +
                       ", so its values are always given");
  }
  return identity;
}

// Rows are copied in the order of an integer primary key, so a stopped
// copy can continue after the highest copied key.
void PlanRowOrder(TablePlan& tp, const PrimaryKey& key) {
  // Reads the SQL types from the finished description, so the columns must have been made first.
  // One column of another type rules out the whole key: (INT, BIGINT) orders by both, (INT,
  // NVARCHAR) by neither. A key with NULL rows gives no order either, and a field that is not
  // found counts as not an integer.
  CKRTableInfo* info = tp.info;
  const std::vector<std::string>& pkCols = key.names;
  if (!pkCols.empty() && key.nullRows == 0) {
    bool integers = true;
    for (const auto& col : pkCols) {
      CKRFieldInfo* f = info->GetFieldByName(NameOf(col));
      const std::string type = f ? Upper(U8(kr::Trim(f->GetSQLType()))) : std::string();
      integers = integers && (type == "BIGINT" || type == "INT" || type == "SMALLINT" || type == "TINYINT");
    }
    if (integers) tp.orderKey = pkCols;
  }
}

// Sets tp.reseed when SQLite's counter is ahead of the highest id still in the table, as after the
// last rows were deleted. Without it the identity would hand out ids again that SQLite had already
// used.
void PlanReseed(SqliteDatabase& db, const SourceTable& t, TablePlan& tp, bool identity) {
  for (const auto& c : t.columns) {
    if (!c.autoIncrement || !identity || t.sequence < 0) continue;
    const std::string highest = db.QueryText("SELECT max(" + SqliteName(c.name) + ") FROM " + SqliteName(t.name));
    // The leading "0" lets an empty text be read as a number. With a sequence of 50 and a highest
    // id of 42, "042" gives 42 and the identity is reseeded to 50; an empty text gives 0, so a
    // sequence of 50 is kept as well. If both are equal, nothing is set.
    if (t.sequence > std::stoll("0" + highest)) {
      tp.reseed = t.sequence;
      tp.notes.push_back(ColumnLabel(t, c) + ": SQLite has handed out ids up to " + std::to_string(t.sequence) +
                         " (AUTOINCREMENT): the identity continues after it");
    }
  }
}

// What of the table is not copied, or not as it is.
void SayUncopied(SqliteDatabase& db, const SourceTable& t, TablePlan& tp) {
  // A table whose statement cannot be read or checked only goes without this warning; the copy
  // itself does not depend on the count.
  try {
    const int checks = CheckConstraints(
        db.QueryText("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = " + SqliteLiteral(t.name)));
    if (checks > 0)
      tp.warnings.push_back(t.name + ": " + std::to_string(checks) + " CHECK constraint" + (checks > 1 ? "s are" : " is") +
                            " not copied (SQLite's expressions are not SQL Server's)");
  } catch (const std::runtime_error&) {
  }
  for (const auto& skipped : t.skippedIndexes)
    tp.warnings.push_back(t.name + ": index " + skipped + " is partial or on expressions and is not copied");
  for (const auto& c : t.columns)
    if (c.generated)
      tp.warnings.push_back(ColumnLabel(t, c) + ": a generated column; its values are copied into a plain column "
                            "(SQL Server does not compute SQLite's expression)");
  // Only virtual tables have a module. The prefix test takes in every module whose name starts
  // with fts, such as fts4 and fts5, and the shadow tables are joined with commas, or left out of
  // the sentence when there are none.
  if (!t.module.empty()) {
    std::string shadows;
    for (const auto& s : t.shadowTables) shadows += (shadows.empty() ? "" : ", ") + s;
    tp.warnings.push_back(t.name + ": a virtual table (" + t.module + "): its content is copied as a plain table; " +
                          (t.module.rfind("fts", 0) == 0 ? "its full-text index" : "its module") + " is not" +
                          (shadows.empty() ? std::string() : ", nor are the tables that keep it (" + shadows + ")"));
  }
}

// The order matters: the description must exist before columns are added, the primary key and the
// identity decision go into every column, and the row order is judged by the types the columns
// received. Faults found on the way are collected, not thrown, so one run shows them all.
void DescribeTable(SqliteDatabase& db, const SourceTable& t, TablePlan& tp, Plan& plan, CKRFieldTypeMapping* mapping,
                   std::map<KRString, const std::string*>& tableNames) {
  NewTableInfo(t, tp, plan);
  CheckNames(t, tp, tableNames);
  const PrimaryKey key = ReadPrimaryKey(db, t);
  const bool identity = IdentityAllowed(db, t, tp);
  for (size_t c = 0; c < t.columns.size(); ++c)
    MakeColumn(t.columns[c], tp.columns[c], tp.info, mapping, tp, t, key.nullRows > 0, identity);
  PlanRowOrder(tp, key);
  PlanReseed(db, t, tp, identity);
  PlanTableIndexes(db, t, tp, key);
  SayUncopied(db, t, tp);
}

// The library's checks of tables, indexes and keys, before anything is sent.
void JudgeTable(TablePlan& tp, Plan& plan) {
  // Column c and field c are paired by position, so the description must hold one field for each
  // source column, in source order.
  for (size_t c = 0; c < tp.source->columns.size(); ++c)
    JudgeColumn(tp.source->columns[c], tp.columns[c], tp.info->GetFields()[c], tp, *tp.source);
  KRTypeErrors v = tp.info->GetCorrect();
  if (v != TE_OK) tp.faults.push_back(tp.source->name + ": " + VerdictText(v));
  JudgeIndexes(tp);
  JudgeKeys(tp, plan);
  // What the table check as a whole says, lossy column choices aside.
  v = tp.info->GetCorrectAll(0);
  // This check covers the table again, so its verdict is added only if nothing was found before;
  // otherwise one problem would be reported twice. Lossy verdicts are left out because they do not
  // keep the table from being created.
  if (v != TE_OK && !IsLossy(v) && tp.faults.empty()) tp.faults.push_back(tp.source->name + ": " + VerdictText(v));
}

// Plans in creation order; parents renumbered.
void OrderPlans(const std::vector<size_t>& order, std::vector<TablePlan>& byIndex, Plan& plan) {
  // Until here tp.parents holds indexes into the source tables; afterwards it holds positions in
  // plan.tables. For the order 2, 0, 1 the positions are 2 to 0, 0 to 1 and 1 to 2, so a parent 2
  // becomes 0.
  std::map<size_t, size_t> position;
  for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
  for (size_t i : order) {
    // The plan is moved out, which leaves byIndex[i] without its content. This must therefore stay
    // the last step that works on byIndex.
    TablePlan tp = std::move(byIndex[i]);
    std::set<size_t> parents;
    // A table that refers to itself is not its own parent: rows wait until the parents are full,
    // and it would wait for itself.
    for (size_t p : tp.parents)
      if (p != i) parents.insert(position[p]);
    tp.parents = parents;
    plan.tables.push_back(std::move(tp));
    byIndex[i].deferredKeys.clear();
  }
}

// Fills plan from the source without touching a target. It works in passes over all tables, as
// each pass needs the one before it complete: types, descriptions, foreign keys, checks, put-off
// indexes and keys, and the final order.
void BuildPlan(SqliteDatabase& db, const std::vector<SourceTable>& tables, const ChoiceOptions& choices, Plan& plan) {
  Check(GetDBDatabaseInfo(&plan.database.p), "a database description");
  // The generation the script is for: the types and statements it may use.
  const KRString version = choices.generation != 0
                               ? u"Microsoft SQL Server " + kr::FromUtf8(std::to_string(choices.generation))
                               : KRString(u"Microsoft SQL Server 2019");
  plan.database->SetVersion(version);
  TypeMapping mapping;
  Check(GetFieldTypeMapping(version, &mapping.p), "the type mapping");

  // CreationOrder fills deferred beside its result: for each table, the keys that cannot be made
  // along with it. FindOrphanKeys and PlanForeignKeys both take this list, so it has to come
  // first.
  std::vector<std::set<size_t>> deferred;
  std::vector<size_t> order = CreationOrder(tables, deferred);
  const std::vector<std::map<size_t, std::string>> orphans = FindOrphanKeys(db, tables, deferred);
  PlanViews(db, plan);
  std::vector<TablePlan> byIndex = ChooseColumnTypes(db, tables, choices);
  std::map<KRString, const std::string*> tableNames;  // all tables go to one schema
  for (size_t i : order) DescribeTable(db, tables[i], byIndex[i], plan, mapping.get(), tableNames);
  // One set for the whole database, shared by the planning of all foreign keys, because SQL Server
  // wants constraint names unique within a schema and not just within a table.
  std::set<std::string> keyNames;
  PlanForeignKeys(KeyContext{tables, orphans, deferred, plan, keyNames}, order, byIndex);
  // A loop of its own, after the foreign keys: a key is judged together with the table it refers
  // to, so every table must be described and every key planned by then.
  for (size_t i : order) JudgeTable(byIndex[i], plan);
  for (size_t i : order) DeferIndexes(tables, byIndex[i]);
  PlanDeferredKeys(order, byIndex, plan);
  OrderPlans(order, byIndex, plan);
}

}  // namespace

// Prints the plan as a report and writes nothing to a target. The result is 1 if there is any
// fault and 0 otherwise; columns that merely deserve a look do not change it.
int ConversionReport(const std::string& source, const ChoiceOptions& choices, std::ostream& out) {
  SqliteDatabase db(source);
  std::vector<SourceTable> tables = db.ReadStructure();
  Plan plan;
  BuildPlan(db, tables, choices, plan);
  int review = 0, faults = 0;
  for (auto& tp : plan.tables) {
    out << "table " << tp.source->name << "\n";
    for (size_t c = 0; c < tp.source->columns.size(); ++c) {
      const SourceColumn& col = tp.source->columns[c];
      const ColumnPlan& cp = tp.columns[c];
      CKRFieldInfo* target = tp.info->GetFields()[c];
      out << "  " << col.name << "  " << (col.type.empty() ? "(no type)" : col.type) << "  ->  "
          << U8(kr::Trim(target->GetSQLTypeString())) << "  [" << cp.verdict << "]\n";
      if (!cp.choice.note.empty()) out << "      note: " << cp.choice.note << "\n";
      // Any verdict other than "ok" counts for review, including those of columns that are also
      // faults, so the two totals in the last line may overlap.
      if (cp.verdict != "ok") ++review;
    }
    // Warnings with an arrow in their text are not printed in this list.
    for (const auto& w : tp.warnings)
      if (w.find(" -> ") == std::string::npos) out << "  warning: " << w << "\n";
    // Faults that start with the table name and a dot are left out here but still counted below.
    // For a table t, "t: ..." is printed and "t.c: ..." is not.
    for (const auto& f : tp.faults)
      if (f.rfind(tp.source->name + ".", 0) != 0) out << "  error: " << f << "\n";
    faults += static_cast<int>(tp.faults.size());
  }
  for (const auto& m : plan.messages) out << "warning: " << m << "\n";
  out << plan.tables.size() << " tables, " << review << " column choices to review";
  if (faults) out << ", " << faults << " that SQL Server cannot take";
  out << "\n";
  return faults ? 1 : 0;
}

namespace {

// Options that contradict each other are refused before anything is read.
void CheckCopyOptions(const CopyOptions& o, bool script) {
  if (o.resume && script)
    throw std::runtime_error("--resume continues a copy into a server; a script is written whole every time");
  if (o.resume && o.replace) throw std::runtime_error("--resume keeps what the target has; --replace drops it");
  if (o.choices.generation != 0 && !script)
    throw std::runtime_error("--target is for scripts; the copy into a server takes the server's own generation");
}

// The script's name, checked to be writable: said before the source is read.
std::string ScriptFileOf(const CopyOptions& o) {
  // "script:out.sql" gives out.sql, and a target without the prefix is taken as it is. A bare
  // "script:" leaves an empty name, which is then made from the source's.
  std::string scriptFile = o.target.rfind("script:", 0) == 0 ? o.target.substr(7) : o.target;
  if (scriptFile.empty()) scriptFile = DefaultScriptName(o.source);
  // A name without a folder, such as out.sql, has an empty parent path, which stands for the
  // current folder. The calls with an error code do not throw, so a missing folder ends in the
  // message below.
  std::filesystem::path folder = std::filesystem::path(scriptFile).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
    throw std::runtime_error("cannot write the script " + scriptFile + ": the folder " + folder.string() +
                             (std::filesystem::exists(folder, ec) ? " is not writable" : " does not exist"));
  return scriptFile;
}

// Says the plan's notes, warnings and faults; returns the number of faults.
int SayPlan(const Plan& plan, std::ostream& err, CopyReport& report) {
  for (const auto& m : plan.messages) err << "warning: " << m << "\n";
  report.warnings += static_cast<int>(plan.messages.size());
  int faults = 0;
  for (const auto& tp : plan.tables) {
    for (const auto& n : tp.notes) err << "note: " << n << "\n";
    for (const auto& w : tp.warnings) err << "warning: " << w << "\n";
    for (const auto& f : tp.faults) err << "error: " << f << "\n";
    faults += static_cast<int>(tp.faults.size());
    // Notes count as warnings too: a table with one note and two warnings adds three. Faults are
    // returned instead, because they decide whether the copy goes on.
    report.warnings += static_cast<int>(tp.notes.size() + tp.warnings.size());
  }
  return faults;
}

// Where the copy goes: a script (written under another name until it is
// whole) or a server, through the provider every statement passes.
struct CopyDestination {
  std::string scriptFile;
  std::string partialFile;
  std::ofstream scriptStream;
  // Its destructor runs on every way out, exceptions included, and tells that a partial script is
  // left unless done was set. It refers to partialFile of the enclosing object, so it sees the
  // name that OpenScript gives later, and an empty name keeps it silent. partialFile must stay
  // declared before it, and the object must stay where it was made.
  struct PartialNote {
    std::string& file;
    std::ostream& err;
    bool done = false;
    ~PartialNote() {
      if (!done && !file.empty()) err << "krmssql: the script is incomplete; what was written is kept in " << file << "\n";
    }
  } partialNote;
  // writer and catalog are set only for a script and stay null for a server; the code further on
  // tells the two cases apart by that.
  std::shared_ptr<ScriptWriter> writer;
  std::shared_ptr<ScriptCatalog> catalog;
  std::shared_ptr<kr::ado::Provider> provider;
  CKRMSSQLDatabaseConnectionInfo settings;

  CopyDestination(std::string file, std::ostream& err) : scriptFile(std::move(file)), partialNote{partialFile, err} {}
};

void OpenScript(const CopyOptions& o, CopyDestination& d, CopyReport& report) {
  std::error_code ec;
  // Compares the files themselves, not their names, so another spelling of the path or a link to
  // the source is noticed too. If the script does not exist yet, the call reports an error in ec
  // and returns false, and the copy goes on.
  if (std::filesystem::equivalent(d.scriptFile, o.source, ec))
    throw std::runtime_error("the script " + d.scriptFile + " would overwrite the source");
  // The script is written under another name and takes its own only when
  // the whole copy is in it: a half script is never mistaken for a whole one.
  d.partialFile = d.scriptFile + ".part";
  // trunc discards what an earlier, stopped run left under the same partial name.
  d.scriptStream.open(d.partialFile, std::ios::binary | std::ios::trunc);
  if (!d.scriptStream) {
    const std::string file = d.partialFile;
    d.partialFile.clear();  // nothing was written: one message
    throw std::runtime_error("cannot write the script " + file);
  }
  // This one writer is shared: the provider writes its statements through it, and RunCopy gives it
  // to the copying of rows, so both reach the same stream.
  d.writer = std::make_shared<ScriptWriter>(d.scriptStream);
  d.catalog = std::make_shared<ScriptCatalog>(
      o.choices.generation == 2000   ? u"Microsoft SQL Server 2000 - 8.00.2039 (Intel X86) script"
      : o.choices.generation == 2005 ? u"Microsoft SQL Server 2005 - 9.00.5000.00 (X64) script"
                                     : u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) script");
  d.provider = std::make_shared<LoggingProvider>(std::make_shared<ScriptProvider>(d.writer, d.catalog));
  d.settings.SetHostName(u"script");
  report.target = d.scriptFile;
}

void OpenDestination(const CopyOptions& o, bool script, CopyDestination& d, CopyReport& report) {
  if (script) {
    OpenScript(o, d, report);
    return;
  }
  // The destination works with its own settings object, because Connect changes the database name
  // in it.
  d.settings = *o.settings;
  // The current provider is fetched and wrapped here, before RunCopy sets up its ProviderScope
  // with the result.
  d.provider = std::make_shared<LoggingProvider>(kr::ado::GetProvider());
  report.target = ServerName(d.settings);
}

// Connects and selects the chosen database, made when it is missing. Without
// a database in the settings the connection opens the login's own.
void Connect(const CopyOptions& o, bool script, CopyDestination& d, Connection& connection, Plan& plan,
             std::ostream& out) {
  Check(GetDBConnect(&connection.p), "a connection");
  const KRString database = W(o.database);
  // The chosen database may not exist yet, and a login that names a missing one is refused. The
  // name is therefore cleared for the connection and put back once the database is there and
  // selected.
  if (!database.empty()) d.settings.SetDatabaseName(KRString());
  try {
    connection->Create(&d.settings);
  } catch (CKRException& e) {
    // A script has no login, so its exception goes on unchanged. For a server the text is rebuilt
    // with the server's name, and the password is taken out before anyone sees it.
    if (script) throw;
    throw std::runtime_error("cannot connect to " + ServerName(d.settings) + ": " +
                             WithoutPassword(U8(e.GetErrMessage()), d.settings));
  }
  auto* info = dynamic_cast<CKRMSSQLDatabaseConnectionInfo*>(connection->GetDatabaseConnectionInfo());
  if (!database.empty()) {
    if (connection->ExistDB(database) == 0) {
      connection->NewDB(database);
      if (!o.quiet) out << "created the database " << o.database << "\n";
    }
    connection->SelectDB(database);
    // The name goes into both the connection's own settings and d.settings. The latter are passed
    // on to the copying of rows, which must find the chosen database there and not the cleared
    // name.
    if (info) info->SetDatabaseName(database);
    d.settings.SetDatabaseName(database);
  }
  KRString version = connection->GetDBMSVersion();
  // Replaces the version BuildPlan assumed with the one the connection reports; an empty answer
  // leaves the assumed one.
  if (!version.empty()) plan.database->SetVersion(u"Microsoft SQL Server " + version);
}

// Adds one report per plan, in the same order. It has to run before tables are created, since
// SayStop looks up report.tables by the index of a plan.
void StartTableReports(const Plan& plan, CopyReport& report) {
  for (const auto& tp : plan.tables) {
    TableReport r;
    r.name = tp.source->name;
    r.expected = tp.rows;
    r.warnings = static_cast<int>(tp.notes.size() + tp.warnings.size());
    report.tables.push_back(r);
  }
}

// Says where the copy stopped, keeps the refused statement and, for a
// server, how to continue.
void SayStop(CKRDatabaseConnection* connection, bool script, const CopyReport& report, size_t index,
             const std::string& what, const KRString& statement, std::ostream& err) {
  const TableReport& r = report.tables[index];
  err << "\nkrmssql: the copy stopped in table " << r.name << " after " << r.rows << " of " << r.expected
      << " rows: " << what << "\n";
  // Keeping the statement is an extra: whatever goes wrong with it is caught here, so it can
  // neither hide the reason for the stop nor skip the advice on how to continue.
  if (!statement.empty()) {
    try {
      CKRDatabaseConnectionInfo* ci = connection->GetDatabaseConnectionInfo();
      if (ci) {
        ci->SaveErrQuery(W(r.name), statement);
        err << "krmssql: the refused statement is kept in the PlovexErrQuery folder of your documents folder ("
            << r.name << ".txt)\n";
      }
    } catch (...) {
      err << "krmssql: the refused statement could not be saved\n";
    }
  }
  if (!script) SayHowToContinue(report, err);
}

// What comes once every row is in: the other indexes, identities that
// continue after SQLite's ids, keys that close a cycle, views. False when a
// stage stopped (said on err).
bool FinishTarget(const FinishContext& finish, bool script, Plan& plan, CopyReport& report,
                  const CKRMSSQLDatabaseConnectionInfo& settings, std::ostream& err) {
  // The stages run in the order of this list and the first stop ends them, so views are made only
  // after all indexes, identities and keys are done.
  for (auto stage : {AddLateIndexes, ReseedIdentities, AddDeferredKeys, MakeViews}) {
    const std::optional<StageStop> stop = stage(finish, plan);
    if (!stop) continue;
    // A negative table means that the stop belongs to no single table. Otherwise the table loses
    // its done mark, although its rows are in, because something of it is still missing.
    if (stop->table >= 0) {
      report.tables[static_cast<size_t>(stop->table)].done = false;
      SayStop(finish.connection, script, report, static_cast<size_t>(stop->table),
              stop->what + WithoutPassword(stop->message, settings), stop->statement, err);
    } else {
      err << "\nkrmssql: the copy stopped " << stop->what << WithoutPassword(stop->message, settings) << "\n";
      if (!script) SayHowToContinue(report, err);
    }
    return false;
  }
  return true;
}

// The whole script takes its own name.
void CloseScript(CopyDestination& d, CopyReport& report) {
  // Flushing first brings out a write error, such as a full disk, while the file still has its
  // partial name. A failure here or in the rename throws before done is set, so the partial file
  // is still mentioned on the way out.
  d.scriptStream.flush();
  if (!d.scriptStream) throw std::runtime_error("writing the script " + d.scriptFile + " failed");
  report.batches = d.writer->Batches();
  report.scriptSeconds = d.writer->Seconds();
  d.scriptStream.close();
  std::error_code ec;
  std::filesystem::rename(d.partialFile, d.scriptFile, ec);
  if (ec) throw std::runtime_error("cannot name the script " + d.scriptFile + ": " + ec.message());
  d.partialNote.done = true;
}

// The common end of a stopped copy: time, summary and the caller's report, then the exit status 1.
int Stopped(CopyReport& report, Clock::time_point start, std::ostream& out, CopyReport* reportOut) {
  report.seconds = Since(start);
  PrintSummary(report, out);
  if (reportOut) *reportOut = report;
  return 1;
}

}  // namespace

// Returns 0 only if every table is done, and 1 if the plan has faults or a stage stopped. Other
// failures leave as exceptions, and then reportOut is not filled. Settings that are null mean a
// script.
int RunCopy(const CopyOptions& o, std::ostream& out, std::ostream& err, CopyReport* reportOut) {
  CopyReport report;
  const auto start = Clock::now();
  const bool script = o.settings == nullptr;
  CheckCopyOptions(o, script);
  const std::string scriptFile = script ? ScriptFileOf(o) : std::string();

  SqliteDatabase db(o.source);
  // Statistics, keys and rows all come from one state of the source.
  db.HoldSnapshot();
  std::vector<SourceTable> tables = db.ReadStructure();
  if (tables.empty()) throw std::runtime_error(o.source + " holds no tables to copy");

  Plan plan;
  BuildPlan(db, tables, o.choices, plan);
  // Faults end the run before a destination is opened, so no partial script is created and no
  // server is contacted.
  if (const int faults = SayPlan(plan, err, report); faults > 0) {
    err << "krmssql: nothing was copied: " << faults << " column or key choice" << (faults > 1 ? "s" : "")
        << " cannot be created on SQL Server\n";
    if (reportOut) *reportOut = report;
    return 1;
  }

  CopyDestination target(scriptFile, err);
  OpenDestination(o, script, target, report);
  // The order of these locals matters, as they are destroyed in reverse: the connection declared
  // below goes first, then this scope, and the target that holds the provider last.
  ProviderScope scope(target.provider);
  // Several tables at once share no line: their progress is given in plain lines.
  Progress progress(out, o.quiet, o.terminal && o.jobs <= 1);

  Connection connection;
  Connect(o, script, target, connection, plan, out);
  TableSet tableSet;
  Check(GetDBTableSet(&tableSet.p), "a table catalog");
  tableSet->Create(connection.get());
  const KRString schema = tableSet->GetTableSchema().empty() ? KRString(u"dbo") : tableSet->GetTableSchema();

  // Tables already there are refused, continued (--resume) or dropped (--replace).
  PrepareTarget(o, script, connection.get(), tableSet.get(), plan, schema);
  StartTableReports(plan, report);

  // Structure: every table, parents first.
  if (auto stop = CreateTables(connection.get(), tableSet.get(), plan, schema, target.catalog.get(), o.onTableCreated)) {
    SayStop(connection.get(), script, report, static_cast<size_t>(stop->table),
            stop->what + WithoutPassword(stop->message, target.settings), stop->statement, err);
    return Stopped(report, start, out, reportOut);
  }

  // Rows: a table starts once the tables its keys reference are full.
  const int jobs = std::max(1, o.jobs);
  // The values are matched to the fields by position. The writer appears twice: the first only for
  // a script with several jobs, the second for any script. A script with one job passes null and
  // the writer, a server null both times. A negative rowWorkers asks for the default for this
  // number of jobs.
  const RowsContext rows{db,
                         target.settings,
                         W(o.database),
                         schema,
                         jobs,
                         script && jobs > 1 ? target.writer.get() : nullptr,
                         script ? target.writer.get() : nullptr,
                         o.rowWorkers < 0 ? DefaultRowWorkers(jobs) : o.rowWorkers,
                         o.rowWorkersFrom};
  const RowsOutcome failed = CopyAllRows(rows, tableSet.get(), plan, report, progress);
  // An empty problem means success; only otherwise is failed.table used as an index.
  if (!failed.problem.empty()) {
    SayStop(connection.get(), script, report, static_cast<size_t>(failed.table), failed.problem, failed.statement, err);
    return Stopped(report, start, out, reportOut);
  }

  const FinishContext finish{connection.get(), tableSet.get(), schema, o.resume};
  if (!FinishTarget(finish, script, plan, report, target.settings, err)) return Stopped(report, start, out, reportOut);

  // Taken before the script is closed, so the total leaves out the final flush and rename.
  report.seconds = Since(start);
  if (target.writer) CloseScript(target, report);
  const bool all = std::all_of(report.tables.begin(), report.tables.end(), [](const TableReport& t) { return t.done; });
  PrintSummary(report, out);
  if (script) out << "script: " << scriptFile << " (" << report.batches << " batches)\n";
  else out << "server: " << report.target << "\n";
  if (reportOut) *reportOut = report;
  return all ? 0 : 1;
}

}  // namespace krtool
