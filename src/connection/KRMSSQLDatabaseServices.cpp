#include "connection/KRMSSQLDatabaseServices.h"

#include <vector>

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

// One piece of a statement outside comments: a word, a literal or quoted
// name, or one punctuation character; with its parenthesis depth.
struct Token {
  size_t start = 0;
  size_t end = 0;
  int depth = 0;
  bool word = false;
  KRString upper;  // the word in upper case, or the punctuation character
};

std::vector<Token> Tokens(const KRString& text) {
  std::vector<Token> tokens;
  int depth = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char16_t c = text[i];
    Token t;
    t.start = i;
    if (IsWhite(c)) {
      ++i;
      continue;
    }
    if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
      while (i < n && text[i] != u'\n') ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
      int nested = 1;
      for (i += 2; i < n && nested > 0;) {
        if (text.compare(i, 2, u"/*") == 0) {
          ++nested;
          i += 2;
        } else if (text.compare(i, 2, u"*/") == 0) {
          --nested;
          i += 2;
        } else {
          ++i;
        }
      }
      continue;
    }
    if (c == u'\'' || c == u'[' || c == u'"') {
      const char16_t close = c == u'[' ? u']' : c;
      for (++i; i < n; ++i) {
        if (text[i] != close) continue;
        if (i + 1 < n && text[i + 1] == close) {
          ++i;
          continue;
        }
        break;
      }
      i = i < n ? i + 1 : n;
      t.upper = u"'";
    } else if (IsWordChar(c)) {
      while (i < n && IsWordChar(text[i])) ++i;
      t.word = true;
      t.upper = ToUpper(KRStringView(text).substr(t.start, i - t.start));
    } else {
      ++i;
      t.upper = KRString(1, c);
    }
    t.end = i;
    if (c == u')') --depth;
    t.depth = depth;
    if (c == u'(') ++depth;
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Where the parts of a statement stand at its top level: outside literals,
// quoted names, comments and parentheses, so a sub-query's FROM or ORDER BY,
// or a word inside a text, never counts. Positions are token indexes.
struct StatementShape {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t select = kNone;    // the first SELECT
  size_t list = kNone;      // the first item of its select list
  size_t from = kNone;      // the first FROM after it
  size_t orderBy = kNone;   // the last ORDER BY
  bool countsAlready = false;  // COUNT in the select list
  bool distinct = false;
  bool top = false;
  bool withTies = false;
  bool offset = false;      // ORDER BY ... OFFSET: the order picks the rows
  bool grouped = false;     // GROUP BY or HAVING
  bool setOperator = false;  // UNION, EXCEPT or INTERSECT
  size_t items = 0;         // items of the (first) select list
  bool starItem = false;    // one of them is * or x.*
};

bool IsWord(const std::vector<Token>& t, size_t k, KRStringView word) {
  return k < t.size() && t[k].word && t[k].upper == word;
}

StatementShape ShapeOf(const std::vector<Token>& t) {
  StatementShape shape;
  constexpr size_t kNone = StatementShape::kNone;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].depth != 0 || !t[k].word) continue;
    const KRString& w = t[k].upper;
    if (w == u"SELECT" && shape.select == kNone) {
      shape.select = k;
    } else if (shape.select == kNone) {
      continue;
    } else if (w == u"FROM" && shape.from == kNone && !shape.setOperator) {
      shape.from = k;
    } else if (w == u"UNION" || w == u"EXCEPT" || w == u"INTERSECT") {
      shape.setOperator = true;
    } else if ((w == u"GROUP" || w == u"HAVING") && shape.from != kNone) {
      shape.grouped = true;
    } else if (w == u"ORDER" && IsWord(t, k + 1, u"BY")) {
      shape.orderBy = k;
    } else if (w == u"OFFSET" && shape.orderBy != kNone) {
      shape.offset = true;
    } else if ((w == u"COUNT" || w == u"COUNT_BIG") && shape.from == kNone) {
      shape.countsAlready = true;
    }
  }
  if (shape.select == kNone || shape.from == kNone) return shape;
  // SELECT [ALL | DISTINCT] [TOP (n) | TOP n [PERCENT] [WITH TIES]] list
  size_t k = shape.select + 1;
  if (IsWord(t, k, u"ALL")) ++k;
  if (IsWord(t, k, u"DISTINCT")) {
    shape.distinct = true;
    ++k;
  }
  if (IsWord(t, k, u"TOP")) {
    shape.top = true;
    ++k;
    if (k < t.size() && t[k].upper == u"(") {
      const int depth = t[k].depth;
      for (++k; k < t.size() && !(t[k].upper == u")" && t[k].depth == depth); ++k) {
      }
    }
    ++k;
    if (IsWord(t, k, u"PERCENT")) ++k;
    if (IsWord(t, k, u"WITH") && IsWord(t, k + 1, u"TIES")) {
      shape.withTies = true;
      k += 2;
    }
  }
  shape.list = k;
  size_t itemStart = k;
  for (; k <= shape.from && k < t.size(); ++k) {
    if (k < shape.from && !(t[k].depth == 0 && t[k].upper == u",")) continue;
    if (k > itemStart) {
      ++shape.items;
      const size_t last = k - 1;
      if (t[last].upper == u"*" && (last == itemStart || t[last - 1].upper == u"."))
        shape.starItem = true;
    }
    itemStart = k + 1;
  }
  return shape;
}

}  // namespace

KRString CountingStatement(const KRString& statement) {
  // Read in tokens, changed in the text as written: literals keep their
  // letter case.
  const std::vector<Token> tokens = Tokens(statement);
  const StatementShape shape = ShapeOf(tokens);
  constexpr size_t kNone = StatementShape::kNone;
  if (shape.select == kNone || shape.from == kNone) return statement;
  const bool rowsChange = shape.top || shape.distinct || shape.grouped || shape.setOperator || shape.offset;
  // A statement that counts already is the count, unless it counts per group.
  if (shape.countsAlready && !rowsChange) return statement;
  const KRString head = statement.substr(0, tokens[shape.select].start);  // a WITH clause stays in front
  // The end, without a closing ";" (the count is no statement of its own).
  size_t last = tokens.size();
  while (last > shape.from + 1 && tokens[last - 1].upper == u";" && tokens[last - 1].depth == 0) --last;
  // Comments after the last token are left out with it.
  size_t end = tokens[last - 1].end;
  // ORDER BY is refused beside a count and in a derived table without TOP or
  // OFFSET; only WITH TIES and OFFSET make the order change how many rows
  // there are.
  const bool keepOrder = (shape.top && shape.withTies && !shape.setOperator) || shape.offset;
  if (shape.orderBy != kNone && shape.orderBy > shape.from && !keepOrder) end = tokens[shape.orderBy].start;
  while (end > 0 && IsWhite(statement[end - 1])) --end;
  // The inner statement ends with a line break, so a line comment at its
  // end cannot take the closing parenthesis with it.
  const KRString closing = u"\n) AS [kr_counted]";
  if (!rowsChange) {
    // The select list goes; the white space before FROM stays with the rest.
    size_t from = tokens[shape.from].start;
    while (from > 0 && IsWhite(statement[from - 1])) --from;
    return head + u"SELECT COUNT_BIG(*)" + statement.substr(from, end - from);
  }
  const size_t select = tokens[shape.select].start;
  if (!shape.distinct && !shape.setOperator && !shape.withTies && !shape.offset) {
    // TOP and grouping decide how many rows there are, the select list does
    // not: one constant, named, stands in for it, so unnamed or repeated
    // columns cannot make the derived table refused.
    const size_t list = shape.list < tokens.size() ? tokens[shape.list].start : tokens[shape.from].start;
    const size_t from = tokens[shape.from].start;
    return head + u"SELECT COUNT_BIG(*) FROM (" + statement.substr(select, list - select) + u"1 AS [kr_one] " +
           statement.substr(from, end - from) + closing;
  }
  // DISTINCT, a set operator, WITH TIES or OFFSET (whose ORDER BY may name
  // the select list's columns): the select list decides, so the
  // statement is counted whole. The derived table names its columns itself,
  // as unnamed and repeated names are refused there; a * item brings the
  // names (and the number) of its tables, so the list is left to them.
  KRString columns;
  if (!shape.starItem && shape.items > 0) {
    for (size_t i = 1; i <= shape.items; ++i) columns += (i == 1 ? u"[kr_c" : u", [kr_c") + ToText(static_cast<int64_t>(i)) + u"]";
    columns = u" (" + columns + u")";
  }
  return head + u"SELECT COUNT_BIG(*) FROM (" + statement.substr(select, end - select) + closing + columns;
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
    // The partitions' row counts answer at once, without reading the table,
    // and need no permission beyond seeing it (the partition statistics
    // view needs VIEW DATABASE STATE, which synchronisation logins lack).
    statement = KRFormat(u"SELECT SUM([rows]) FROM sys.partitions WHERE [object_id] = OBJECT_ID(N'%s') AND "
                         u"[index_id] IN (0, 1)",
                         kr::EscapeLiteral(QualifiedName(table, role)));
  } else {
    statement = u"SELECT COUNT_BIG(*) FROM " + QualifiedName(table, role);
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
