#include "connection/KRMSSQLDatabaseServices.h"

#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRDatabaseConnectionInfo.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "data/KRFilterInfo.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "query/KRMSSQLQueryInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"
#include "views/KRMSSQLQuery.h"

namespace kr {
namespace {

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'@' || c == u'#' || c == u'$';
}

// Where the parts of a statement stand at its top level: outside literals,
// quoted names, comments and parentheses, so a sub-query's FROM or ORDER BY,
// or a word inside a text, never counts.
struct StatementShape {
  size_t select = KRString::npos;   // the first SELECT word
  size_t from = KRString::npos;     // the first FROM word after it
  size_t orderBy = KRString::npos;  // the last ORDER BY
  size_t end = 0;                   // the end, without a closing ";" and white space
  bool countsAlready = false;       // COUNT in the select list
  bool top = false;                 // TOP in the select list
  bool rowsChange = false;          // DISTINCT, GROUP BY, HAVING or a set operator
};

StatementShape ShapeOf(const KRString& upper) {
  StatementShape shape;
  int depth = 0;
  size_t i = 0;
  const size_t n = upper.size();
  auto skipQuoted = [&](char16_t close) {
    for (++i; i < n; ++i) {
      if (upper[i] != close) continue;
      if (i + 1 < n && upper[i + 1] == close) {
        ++i;
        continue;
      }
      break;
    }
    ++i;
  };
  while (i < n) {
    const char16_t c = upper[i];
    if (c == u'\'') {
      skipQuoted(u'\'');
    } else if (c == u'[') {
      skipQuoted(u']');
    } else if (c == u'"') {
      skipQuoted(u'"');
    } else if (c == u'-' && i + 1 < n && upper[i + 1] == u'-') {
      while (i < n && upper[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && upper[i + 1] == u'*') {
      const size_t close = upper.find(u"*/", i + 2);
      i = close == KRString::npos ? n : close + 2;
    } else if (c == u'(') {
      ++depth;
      ++i;
    } else if (c == u')') {
      --depth;
      ++i;
    } else if (IsWordChar(c)) {
      size_t stop = i;
      while (stop < n && IsWordChar(upper[stop])) ++stop;
      if (depth == 0) {
        const KRStringView word(upper.data() + i, stop - i);
        const bool inSelectList = shape.select != KRString::npos && shape.from == KRString::npos;
        if (word == u"SELECT" && shape.select == KRString::npos) {
          shape.select = i;
        } else if (word == u"FROM" && inSelectList) {
          shape.from = i;
        } else if (inSelectList && word == u"COUNT") {
          shape.countsAlready = true;
        } else if (inSelectList && word == u"TOP") {
          shape.top = true;
        } else if (word == u"DISTINCT" || word == u"GROUP" || word == u"HAVING" || word == u"UNION" ||
                   word == u"EXCEPT" || word == u"INTERSECT") {
          shape.rowsChange = true;
        } else if (word == u"ORDER") {
          size_t next = stop;
          while (next < n && IsWhite(upper[next])) ++next;
          if (upper.compare(next, 2, u"BY") == 0 && (next + 2 >= n || !IsWordChar(upper[next + 2])))
            shape.orderBy = i;
        }
      }
      i = stop;
    } else {
      ++i;
    }
  }
  shape.end = n;
  while (shape.end > 0 && (IsWhite(upper[shape.end - 1]) || upper[shape.end - 1] == u';')) --shape.end;
  return shape;
}

}  // namespace

KRString CountingStatement(const KRString& statement) {
  // Searched in upper case, changed in the text as written: literals keep
  // their letter case.
  const StatementShape shape = ShapeOf(ToUpper(statement));
  if (shape.select == KRString::npos || shape.from == KRString::npos) return statement;
  // A statement that counts already is the count, unless it counts per group.
  if (shape.countsAlready && !shape.rowsChange && !shape.top) return statement;
  const KRString head = statement.substr(0, shape.select);  // a WITH clause stays in front
  // An ORDER BY is refused beside a count (and in a derived table without
  // TOP); it never changes how many rows there are.
  size_t end = shape.end;
  if (shape.orderBy != KRString::npos && shape.orderBy > shape.from && !shape.top) end = shape.orderBy;
  while (end > shape.from && IsWhite(statement[end - 1])) --end;
  if (shape.top || shape.rowsChange) {
    // TOP, DISTINCT, grouping and set operators decide how many rows come
    // back: count the rows of the statement itself.
    return head + u"SELECT COUNT(*) FROM (" + statement.substr(shape.select, end - shape.select) + u") AS [kr_counted]";
  }
  size_t from = shape.from;
  // The white space before FROM stays with the rest of the statement.
  while (from > shape.select && IsWhite(statement[from - 1])) --from;
  return head + u"SELECT COUNT(*)" + statement.substr(from, end - from);
}

}  // namespace kr

namespace {

// The name a row operation uses: the source name for role 1, else the name.
KRString RowTableName(CKRTableInfo* table, DBRoles role) {
  return static_cast<int32_t>(role) == 1 ? table->GetSrcName() : table->GetName();
}

// [schema].[name] of the description; its schema is dbo when it names none.
KRString QualifiedName(CKRTableInfo* table, DBRoles role) {
  auto* mssql = dynamic_cast<CKRMSSQLTableInfo*>(table);
  return kr::QualifiedName(mssql != nullptr ? mssql->GetTableSchema() : KRString(), RowTableName(table, role));
}

CKRMSSQLFieldInfo* NewHistoryField(const char16_t* name, const char16_t* type) {
  auto field = std::make_unique<CKRMSSQLFieldInfo>();
  field->SetNULLable(0);
  field->SetName(name);
  field->SetSQLType(type);
  return field.release();
}

CKRMSSQLIndexInfo* NewHistoryIndex(const char16_t* name, int primaryKey) {
  auto index = std::make_unique<CKRMSSQLIndexInfo>();
  index->SetName(name);
  index->SetPrimaryKey(primaryKey);
  return index.release();
}

}  // namespace

void CKRMSSQLDatabaseConnection::DatabaseServicesDeleter::operator()(DatabaseServices* services) const {
  delete services;
}

int CKRMSSQLDatabaseConnection::TableHaveRecords(CKRTableInfo* table, DBRoles role) {
  if (table == nullptr) throw CKRMSSQLException();
  CKRMSSQLRecordsetQuery query;
  query.Create(this, u"SELECT TOP 1 * FROM " + QualifiedName(table, role), 0);
  return query.GetRecordCount() > 0 ? 1 : 0;
}

long CKRMSSQLDatabaseConnection::GetRecordsCountTable(CKRTableInfo* table, DBRoles role, CKRFilterInfo* filter) {
  if (table == nullptr) throw CKRMSSQLException();
  KRString statement;
  if (filter == nullptr && GetMSSQLVersion() == 1) {
    // The partition statistics answer at once, without reading the table.
    statement = KRFormat(
        u"SELECT SUM (row_count)FROM sys.dm_db_partition_stats  \t\t\t\t\t\t   WHERE object_id = OBJECT_ID(N'%s') AND "
        u"(index_id=0 or index_id=1)",
        kr::EscapeLiteral(QualifiedName(table, role)));
  } else {
    statement = u"SELECT count(*) FROM " + QualifiedName(table, role);
    if (filter != nullptr && filter->GetItemCount() > 0) {
      statement += KRFormat(u" WHERE %s", filter->BuildQuery());
    } else if (filter != nullptr && filter->GetUseSQLQuery() != 0 && !filter->GetSQLQuery().empty()) {
      statement = kr::CountingStatement(filter->GetSQLQuery());
    }
  }
  CKRMSSQLRecordsetQuery query;
  query.Create(this, statement, 0);
  CKRVariant* value = query.GetFieldValue(0);
  const char16_t* text = value != nullptr ? value->GetText() : nullptr;
  return text != nullptr ? static_cast<long>(kr::LeadingInt(text)) : 0;
}

CKRTableInfo* CKRMSSQLDatabaseConnection::CreateHistoryStoreTableInfo() {
  auto table = std::make_unique<CKRMSSQLTableInfo>();
  table->SetName(u"history_store");
  table->SetTableSchema(m_pConnectionInfo ? m_pConnectionInfo->GetSchema() : KRString());
  return table.release();
}

CKRFieldInfo* CKRMSSQLDatabaseConnection::CreateRecordStateFieldInfo() {
  return NewHistoryField(u"record_state", u"SMALLINT");
}
CKRFieldInfo* CKRMSSQLDatabaseConnection::CreateTimeMarkFieldInfo() { return NewHistoryField(u"timemark", u"DATETIME"); }
CKRFieldInfo* CKRMSSQLDatabaseConnection::CreateTableNameFieldInfo() {
  return NewHistoryField(u"table_name", u"NVARCHAR(50)");
}
CKRFieldInfo* CKRMSSQLDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo() {
  return NewHistoryField(u"pk_date_src", u"NVARCHAR(400)");
}
CKRFieldInfo* CKRMSSQLDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo() {
  return NewHistoryField(u"pk_date_dest", u"NVARCHAR(400)");
}
CKRIndexInfo* CKRMSSQLDatabaseConnection::CreatePrimaryKeyIndexInfo() { return NewHistoryIndex(u"primary", 1); }
CKRIndexInfo* CKRMSSQLDatabaseConnection::CreateIndexInfo() { return NewHistoryIndex(u"ix", 0); }
CKRIndexFieldInfo* CKRMSSQLDatabaseConnection::CreateIndexFieldInfo() {
  return new CKRMSSQLIndexFieldInfo(KRString(), 1, 0, 0);
}

CKRDatabaseInfo* CKRMSSQLDatabaseConnection::GetDatabaseInfo(int includeViews, int skipLoad) {
  if (!m_pServices) m_pServices.reset(new DatabaseServices());
  DatabaseServices& services = *m_pServices;
  // The earlier description goes first; a load that fails half-way leaves
  // what it had read held here.
  services.databaseInfo.reset();
  services.databaseInfo = std::make_unique<CKRMSSQLDatabaseInfo>();
  CKRMSSQLDatabaseInfo& database = *services.databaseInfo;
  database.SetGarbageSymbols(GetSpecialSymbols());
  database.SetGarbageReplace(u"_");
  database.SetSrcName(KRString());
  database.SetSchemaName(m_pConnectionInfo ? m_pConnectionInfo->GetSchema() : KRString());

  // With names in the settings' options map, only those tables are loaded.
  const CKRDatabaseConnectionInfo::OptionsMap* only =
      m_pConnectionInfo && !m_pConnectionInfo->GetOptions().empty() ? &m_pConnectionInfo->GetOptions() : nullptr;
  CKRMSSQLTableSet& tables = services.tables;
  tables.Create(this);
  for (tables.MoveFirst(); tables.GetEOF() == 0; tables.MoveNext()) {
    const KRString name = tables.GetTableName();
    if (only != nullptr && only->find(name) == only->end()) continue;
    CKRMSSQLTable table;
    table.Create(&tables, name, tables.GetTableSchema(), skipLoad);
    auto* loaded = dynamic_cast<CKRMSSQLTableInfo*>(table.GetTableInfo());
    if (loaded == nullptr) throw CKRMSSQLException();
    database.AddTable(new CKRMSSQLTableInfo(*loaded, 0));
  }

  if (includeViews != 0) {
    CKRMSSQLQuerySet& views = services.views;
    views.Create(this);
    for (views.MoveFirst(); views.GetEOF() == 0; views.MoveNext()) {
      CKRMSSQLQuery view;
      view.Create(this, views.GetQueryName(), views.GetQueryDefinition());
      auto* loaded = new CKRMSSQLQueryInfo(*static_cast<CKRMSSQLQueryInfo*>(view.GetQueryInfo()));
      loaded->SetColumnNames(views.GetQueryColumns());
      database.AddQuery(loaded);
    }
  }

  database.SetVersion(GetDBMSVersion());
  return &database;
}
