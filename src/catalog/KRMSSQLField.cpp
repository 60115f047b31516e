#include "catalog/KRMSSQLField.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRColumnClauses.h"
#include "catalog/KRConstraintLookups.h"
#include "catalog/KRIdentifierNames.h"
#include "catalog/KRMSSQLTable.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "model/KRForeignKeyFieldInfo.h"
#include "model/KRIndexFieldInfo.h"
#include "types/KRMSSQLFieldInfo.h"

namespace {

constexpr uint32_t kInvalidNameCode = 13;

CKRMSSQLException InvalidFieldName() { return CKRMSSQLException(u"Invalid field name", kInvalidNameCode); }

// A missing variant, a null one and an empty text all count as no default. The pointer is tested
// first, so callers may pass null.
bool HoldsText(CKRVariant* value) { return value != nullptr && !value->IsNull() && value->GetLength() > 0; }

// CHAR, NCHAR and BINARY are left out, so a longer size of theirs does not count as growth and is
// refused under an index.
bool IsVariableLengthType(const KRString& type) {
  return kr::EqualsNoCase(type, u"VARCHAR") || kr::EqualsNoCase(type, u"NVARCHAR") ||
         kr::EqualsNoCase(type, u"VARBINARY");
}

// The index or key of the table under which the server refuses this new type
// text of the column; empty when there is none. Inside an index a column may
// only grow within varchar, nvarchar or varbinary (and not in a primary key);
// a column of a foreign key may not be altered at all.
KRString ObjectRefusingTheType(CKRMSSQLTable* table, const KRString& column, const CKRMSSQLFieldInfo& before,
                               const CKRMSSQLFieldInfo& after) {
  // The casts only make the getters callable on const descriptions; nothing is written through
  // them.
  auto& was = const_cast<CKRMSSQLFieldInfo&>(before);
  auto& becomes = const_cast<CKRMSSQLFieldInfo&>(after);
  const long oldLength = was.GetSQLLength();
  const long newLength = becomes.GetSQLLength();
  // VARCHAR(50) to VARCHAR(80) grows, and an equal length passes too. VARCHAR(80) to VARCHAR(50)
  // does not grow, nor does VARCHAR to NVARCHAR. A length of -1, which the server reports for the
  // MAX types, is no comparable number, so a change from or to it never counts as growth.
  const bool grows = kr::EqualsNoCase(was.GetSQLType(), becomes.GetSQLType()) &&
                     IsVariableLengthType(becomes.GetSQLType()) && oldLength != -1 && newLength != -1 &&
                     newLength >= oldLength;
  for (int i = 0; i < table->GetIndexCount(); ++i) {
    CKRMSSQLIndex* index = table->GetMSSQLIndex(i);
    if (index == nullptr) continue;
    for (int j = 0; j < index->GetFieldCount(); ++j) {
      CKRIndexFieldInfo* entry = index->GetIndexFieldInfo(j);
      if (entry == nullptr || !kr::EqualsNoCase(entry->GetFieldName(), column)) continue;
      // A primary key refuses even a growing column, while another index refuses only a change
      // that does not grow. The first hit is returned, so the message names one object although
      // several may stand in the way.
      if (!grows || index->GetPrimaryKey() != 0) return u"the index " + kr::QuoteIdentifier(index->GetIndexName());
    }
  }
  // Growth plays no part here: one matching column pair of a foreign key is enough to refuse.
  for (int i = 0; i < table->GetForeignKeyCount(); ++i) {
    CKRMSSQLForeignKey* key = table->GetMSSQLForeignKey(i);
    if (key == nullptr) continue;
    for (int j = 0; j < key->GetFieldCount(); ++j) {
      CKRForeignKeyFieldInfo* pair = key->GetForeignKeyFieldInfo(j);
      if (pair != nullptr && kr::EqualsNoCase(pair->GetFieldName(), column))
        return u"the foreign key " + kr::QuoteIdentifier(key->GetForeignKeyName());
    }
  }
  return {};
}

// The alteration of a change: the column as it becomes, its type text
// before and after, and the nullability it keeps or gets.
struct Alteration {
  CKRMSSQLFieldInfo copy;
  CKRMSSQLFieldInfo before;
  KRString typeText;
  KRString nullText;
  bool alter = false;
  bool typeChanges = false;
  // A new data type, not just a new size.
  bool baseTypeChanges = false;
};

// What happens to the column's default constraint, as the server has it.
struct DefaultChange {
  bool dropDefault = false;
  bool addDefault = false;
  bool rebindDefault = false;
  KRString constraintName;
  KRString serverDefinition;
};

// Step 1: the alteration, only when the type, its size or the nullability
// changes: the server refuses ALTER COLUMN on key and index columns, and
// without NULL or NOT NULL it would make the column nullable.
Alteration PlanAlteration(CKRMSSQLTable* table, CKRMSSQLField* field, const CKRMSSQLFieldInfo& baseline,
                          const KRString& newType, const KRString& typeValues, const KRString& nullClause,
                          long newLength, CKRMSSQLFieldInfo* described) {
  const KRString currentName = field->GetFieldName();
  CKRMSSQLFieldInfo* current = static_cast<CKRMSSQLFieldInfo*>(field->GetFieldInfo());
  Alteration plan{CKRMSSQLFieldInfo(*current), CKRMSSQLFieldInfo(baseline), {}, {}, false, false, false};
  CKRMSSQLFieldInfo& copy = plan.copy;
  if (!newType.empty()) copy.SetSQLType(newType);
  if (newLength != 0) copy.SetSQLLength(static_cast<int32_t>(newLength));
  if (!typeValues.empty()) copy.SetSQLTypeValues(typeValues);
  // A whole description given: its precision and scale are part of the type.
  if (described != nullptr) {
    copy.SetSQlPrec(described->GetSQLPrec());
    copy.SetSQLScale(static_cast<int32_t>(described->GetSQLScale()));
  }
  const bool newer = table->GetMSSQLConnection()->GetMSSQLVersion() != 0;
  plan.typeText = kr::ToUpper(kr::ColumnTypeText(copy, newer));
  CKRMSSQLFieldInfo& before = plan.before;
  const KRString typeBefore = kr::ToUpper(kr::ColumnTypeText(before, newer));
  const KRString keptNull = before.GetNULLable() != 0 ? KRString(u"NULL") : KRString(u"NOT NULL");
  plan.nullText = kr::Trim(nullClause).empty() ? keptNull : kr::Trim(nullClause);
  const bool nullChanges = !kr::EqualsNoCase(plan.nullText, keptNull);
  plan.typeChanges = plan.typeText != typeBefore;
  plan.alter = plan.typeChanges || nullChanges;
  // Refused by the server under an index or key: said before anything is sent.
  if (plan.typeChanges) {
    const KRString refusing = ObjectRefusingTheType(table, currentName, before, copy);
    if (!refusing.empty())
      throw CKRMSSQLException(KRFormat(u"The type of the column %s cannot become %s while %s uses it",
                                       kr::QuoteIdentifier(currentName), plan.typeText, refusing),
                              0);
  }
  // The server refuses a new data type (not just a new size) under a bound
  // default: the default is unbound first and bound again afterwards.
  plan.baseTypeChanges = plan.typeChanges && !kr::EqualsNoCase(copy.GetSQLType(), before.GetSQLType());
  return plan;
}

// Step 2: the column's default constraint, as the server has it.
DefaultChange PlanDefault(CKRMSSQLTable* table, CKRMSSQLField* field, const Alteration& plan, const KRString& newName,
                          CKRVariant* newDefault) {
  const KRString schema = table->GetSchema();
  const KRString tableName = table->GetTableName();
  const KRString currentName = field->GetFieldName();
  CKRMSSQLFieldInfo* current = static_cast<CKRMSSQLFieldInfo*>(field->GetFieldInfo());
  DefaultChange change;
  // No default given: the column keeps the default it has.
  if (newDefault != nullptr || plan.baseTypeChanges) {
    const kr::DefaultConstraint constraint =
        kr::FindDefaultConstraint(table->GetMSSQLConnection(), schema, tableName, currentName);
    change.constraintName = constraint.name;
    change.serverDefinition = constraint.definition;
    const bool found = !change.constraintName.empty();
    if (newDefault == nullptr) {
      // Only the type asked for the lookup.
    } else if (!found) {
      if (HoldsText(newDefault)) {
        change.addDefault = true;
        // Named after the column, so that defaults of several columns of
        // one table do not claim the same name.
        change.constraintName =
            kr::FitIdentifier(KRFormat(u"DF__%s__%s__%s", schema, tableName, newName.empty() ? currentName : newName));
      }
    } else {
      if (newDefault->IsNull()) {
        change.dropDefault = true;
      } else if (!kr::EqualsNoCase(kr::VariantText(newDefault), kr::VariantText(current->GetDefault()))) {
        // Replaced also when the description lost track of the server's
        // default (it holds none): the new value must not be dropped silently.
        change.dropDefault = true;
        change.addDefault = HoldsText(newDefault);
      }
    }
    if (plan.baseTypeChanges && found && !change.dropDefault) {
      change.dropDefault = true;
      change.rebindDefault = true;
      // The 2000 generation does not report the definition: the default as
      // the column was read stands in for it.
      if (change.serverDefinition.empty()) {
        const KRString clause = kr::DefaultClauseOf(plan.before);
        if (clause.empty())
          throw CKRMSSQLException(u"The default of the column " + kr::QuoteIdentifier(currentName) +
                                      u" cannot be kept across the change of its type",
                                  0);
        change.serverDefinition = u"(" + clause + u")";
      }
    }
  }
  return change;
}

// Step 3: the statements in their order: the default dropped, the
// alteration, the default added or bound again, the rename.
KRString AssembleBatch(CKRMSSQLTable* table, CKRMSSQLField* field, const Alteration& plan, const DefaultChange& change,
                       const KRString& newName, CKRVariant* newDefault, CKRMSSQLFieldInfo* described) {
  const KRString fullName = kr::FullTableName(table->GetSchema(), table->GetTableName());
  const KRString currentName = field->GetFieldName();
  CKRMSSQLFieldInfo copy(plan.copy);
  KRString batch;
  if (change.dropDefault)
    batch += u"ALTER TABLE " + fullName + u"\tDROP CONSTRAINT " + kr::QuoteIdentifier(change.constraintName) + u"; ";

  if (plan.alter)
    batch += KRFormat(u" ALTER TABLE %s ALTER COLUMN %s ", fullName, kr::QuoteIdentifier(currentName)) +
             plan.typeText + u" " + plan.nullText + u"; ";

  if (change.rebindDefault) {
    batch += u"ALTER TABLE " + fullName + u"\tADD CONSTRAINT " + kr::QuoteIdentifier(change.constraintName) +
             u" DEFAULT " + change.serverDefinition + u" FOR " + kr::QuoteIdentifier(currentName) + u"; ";
  } else if (change.addDefault) {
    // A description's own default keeps its form (a quoted value stays a
    // value even when its text reads like an expression).
    const KRString expression =
        described != nullptr ? kr::DefaultClauseOf(*described) : kr::DefaultClauseOf(copy, newDefault);
    if (!expression.empty())
      batch += u"ALTER TABLE " + fullName + u"\tADD CONSTRAINT " + kr::QuoteIdentifier(change.constraintName) +
               u" DEFAULT (" + expression + u") FOR " + kr::QuoteIdentifier(currentName) + u"; ";
  }

  if (!newName.empty() && !kr::EqualsNoCase(newName, copy.GetName()))
    batch += u"EXEC sp_rename N'" + kr::EscapeLiteral(fullName + u"." + kr::QuoteIdentifier(currentName)) + u"', N'" +
             kr::EscapeLiteral(newName) + u"', N'COLUMN'; ";
  // Unbound and bound again in one transaction: a refused alteration must
  // not leave the column without its default.
  if (plan.baseTypeChanges && change.dropDefault) batch = u"SET XACT_ABORT ON; BEGIN TRAN; " + batch + u"COMMIT TRAN; ";
  return batch;
}

// The batch of a change, built against the column's state as the server
// has it (the baseline). described: the whole description SetFieldInfo was
// given, if any.
KRString BuildChangeBatch(CKRMSSQLTable* table, CKRMSSQLField* field, const CKRMSSQLFieldInfo& baseline,
                          const KRString& newName, const KRString& newType, const KRString& typeValues,
                          const KRString& nullClause, long newLength, CKRVariant* newDefault,
                          CKRMSSQLFieldInfo* described = nullptr) {
  const Alteration plan =
      PlanAlteration(table, field, baseline, newType, typeValues, nullClause, newLength, described);
  const DefaultChange change = PlanDefault(table, field, plan, newName, newDefault);
  return AssembleBatch(table, field, plan, change, newName, newDefault, described);
}

}  // namespace

// An empty description exists from the start, so the getters have something to answer from before
// Create, and a reading can take over its identifier.
CKRMSSQLField::CKRMSSQLField() : m_pFieldInfo(std::make_unique<CKRMSSQLFieldInfo>()) {}

CKRMSSQLField::~CKRMSSQLField() = default;

// Keeps plain pointers to the table and its connection without owning them; both must outlive this
// object. A table without a connection is refused here, so the readings that follow can use the
// connection.
void CKRMSSQLField::Bind(CKRMSSQLTable* table) {
  if (table == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pTable = table;
  m_pConnection = table->GetMSSQLConnection();
  if (m_pConnection == nullptr) throw CKRMSSQLException();
}

void CKRMSSQLField::Create(CKRTable* table, KRString name) {
  // A null table fails this cast like a table of another kind, so both raise the wrong database
  // type error.
  auto* sqlTable = dynamic_cast<CKRMSSQLTable*>(table);
  if (sqlTable == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  Create(sqlTable, std::move(name));
}

void CKRMSSQLField::Create(CKRMSSQLTable* table, KRString name) {
  Bind(table);
  // The position comes from the table's loaded column list, not from the server. On version 0 a
  // name missing there reads nothing and leaves the description as it was.
  const int position = table->GetFieldIndexByName(name);
  if (m_pConnection->GetMSSQLVersion() != 0) {
    if (position < 0) throw InvalidFieldName();
    Create2005(position);
  } else if (position >= 0) {
    Create2000(position);
  }
}

void CKRMSSQLField::Create(CKRMSSQLTable* table, int position) {
  Bind(table);
  if (m_pConnection->GetMSSQLVersion() != 0)
    Create2005(position);
  else
    Create2000(position);
}

void CKRMSSQLField::Create2005(int position) {
  if (m_pTable == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pConnection = m_pTable->GetMSSQLConnection();
  m_nPosition = position;
  if (position < 0 || position >= m_pTable->GetFieldCount()) throw InvalidFieldName();
  // The position only picks the name from the table's list; the row itself is fetched by name.
  // SendChange can thus call Read2005 directly with a name that the list does not hold yet.
  Read2005(m_pTable->GetFieldName(position));
}

void CKRMSSQLField::Read2005(const KRString& columnName) {
  const KRString schema = kr::EscapeLiteral(m_pTable->GetSchema());
  const KRString tableName = kr::EscapeLiteral(m_pTable->GetTableName());
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(
      m_pConnection,
      KRFormat(u"SELECT infoColumn.DATA_TYPE, infoColumn.COLUMN_NAME, infoColumn.IS_NULLABLE, "
               u"infoColumn.CHARACTER_MAXIMUM_LENGTH, infoColumn.COLUMN_DEFAULT, infoColumn.NUMERIC_PRECISION, "
               u"infoColumn.NUMERIC_SCALE, infoColumn.DATETIME_PRECISION, " +
                   kr::IdentityColumnsSelection() +
                   u", COLUMNPROPERTY(OBJECT_ID(QUOTENAME(infoColumn.TABLE_SCHEMA) + '.' + "
                   u"QUOTENAME(infoColumn.TABLE_NAME)), infoColumn.COLUMN_NAME, 'IsComputed') AS is_computed "
                   u"FROM INFORMATION_SCHEMA.COLUMNS AS infoColumn WHERE infoColumn.TABLE_NAME = N'%s' AND "
                   u"infoColumn.TABLE_SCHEMA = N'%s' AND infoColumn.COLUMN_NAME = N'%s' AND infoColumn.TABLE_NAME IN "
                   u"(SELECT [name] FROM sys.objects WHERE [type] = 'u') ORDER By infoColumn.ORDINAL_POSITION;",
               tableName, schema, kr::EscapeLiteral(columnName)),
      cadoOpenQuery);
  if (cursor.GetEOF() != 0) throw InvalidFieldName();

  // A fresh description, so that a default or identity the column no longer
  // has does not survive the reading; the identifier stays.
  auto info = std::make_unique<CKRMSSQLFieldInfo>();
  info->SetID(m_pFieldInfo->GetID());
  const KRString name = kr::RowText(cursor, KRString(u"COLUMN_NAME"));
  info->SetName(name);
  info->SetSrcName(name);
  const KRString type = kr::RowText(cursor, KRString(u"DATA_TYPE"));
  info->SetSQLType(type);
  info->SetSrcTypeString(type);
  info->SetSQLLength(static_cast<int32_t>(kr::RowLong(cursor, KRString(u"CHARACTER_MAXIMUM_LENGTH"))));
  const KRString defaultText = kr::RowText(cursor, KRString(u"COLUMN_DEFAULT"));
  if (!defaultText.empty()) info->SetDefault(defaultText, KRString());
  // As the table's load does: the fractional seconds of a date-time type
  // stand in for the precision, which would otherwise read 0 and be written
  // back as DATETIME2(0), rounding every stored value to whole seconds.
  const long dateTimePrecision = kr::RowLong(cursor, KRString(u"DATETIME_PRECISION"));
  info->SetSQlPrec(static_cast<int32_t>(dateTimePrecision > 0 ? dateTimePrecision
                                                              : kr::RowLong(cursor, KRString(u"NUMERIC_PRECISION"))));
  info->SetSQLScale(static_cast<int32_t>(kr::RowLong(cursor, KRString(u"NUMERIC_SCALE"))));
  info->SetNULLable(kr::RowText(cursor, KRString(u"IS_NULLABLE")) == u"YES" ? 1 : 0);
  if (kr::RowLong(cursor, KRString(u"is_identity")) != 0) {
    info->SetAutoIncrement(1);
    info->SetIdentity(kr::RowLong(cursor, KRString(u"seed_value")), kr::RowLong(cursor, KRString(u"increment_value")));
  } else {
    info->SetAutoIncrement(0);
    info->SetAutoIncrementStartValue(0);
    info->SetAutoIncrementStepValue(0);
  }
  info->SetComputed(kr::RowFlag(cursor, KRString(u"is_computed")));
  m_pFieldInfo = std::move(info);
}

void CKRMSSQLField::Create2000(int position) {
  if (m_pTable == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  m_pConnection = m_pTable->GetMSSQLConnection();
  m_nPosition = position;
  m_Recordset.Create(m_pConnection,
                     u"EXEC sp_MShelpcolumns N'" + kr::IdentifierInLiteral(m_pTable->GetSchema()) + u"." +
                         kr::IdentifierInLiteral(m_pTable->GetTableName()) + u"'",
                     cadoOpenProcedure);
  if (m_Recordset.GetEOF() != 0 || m_Recordset.GetRecordCount() == 0) throw InvalidFieldName();
  // The procedure lists the columns in their order, as the table's column
  // list holds them; the column numbers themselves may have gaps where
  // columns were dropped, so the row is chosen by its place.
  m_Recordset.MoveFirst();
  for (int row = 0; row < position; ++row) {
    if (m_Recordset.MoveNext() == 0 || m_Recordset.GetEOF() != 0) return;
  }
  if (m_Recordset.GetEOF() != 0) return;

  auto info = std::make_unique<CKRMSSQLFieldInfo>();
  info->SetID(m_pFieldInfo->GetID());
  const KRString name = kr::RowText(m_Recordset, KRString(u"col_name"));
  info->SetName(name);
  info->SetSrcName(name);
  const KRString type = kr::RowText(m_Recordset, KRString(u"col_basetypename"));
  info->SetSQLType(type);
  info->SetSrcTypeString(type);
  info->SetNULLable(kr::RowLong(m_Recordset, KRString(u"col_null")) != 0 ? 1 : 0);
  // The procedure gives the length in bytes; a wide text's length is in characters.
  long length = kr::RowLong(m_Recordset, KRString(u"col_len"));
  if ((kr::EqualsNoCase(type, u"nvarchar") || kr::EqualsNoCase(type, u"nchar")) && length > 0) length /= 2;
  info->SetSQLLength(static_cast<int32_t>(length));
  info->SetSQlPrec(static_cast<int32_t>(kr::RowLong(m_Recordset, KRString(u"col_prec"))));
  info->SetSQLScale(static_cast<int32_t>(kr::RowLong(m_Recordset, KRString(u"col_scale"))));
  info->SetDefault(m_Recordset.GetFieldValue(KRString(u"text")), KRString());
  const long increment = kr::RowLong(m_Recordset, KRString(u"col_increment"));
  if (increment > 0) {
    info->SetAutoIncrement(1);
    info->SetIdentity(kr::RowLong(m_Recordset, KRString(u"col_seed")), increment);
  }
  info->SetComputed(kr::RowFlag(m_Recordset, KRString(u"col_iscomputed")));
  m_pFieldInfo = std::move(info);
}

void CKRMSSQLField::Create(CKRMSSQLTable* table, KRString name, KRString type, KRString nullable, long length,
                           KRString defaultText, long precision, long scale, long dateTimePrecision, int identity,
                           long seed, long increment) {
  Bind(table);
  CKRMSSQLFieldInfo& info = *m_pFieldInfo;
  info.SetName(name);
  info.SetSrcName(name);
  info.SetSQLType(type);
  info.SetSrcTypeString(type);
  info.SetSQLLength(static_cast<int32_t>(length));
  if (!defaultText.empty()) info.SetDefault(defaultText, KRString());
  info.SetSQlPrec(static_cast<int32_t>(dateTimePrecision > 0 ? dateTimePrecision : precision));
  info.SetSQLScale(static_cast<int32_t>(scale));
  info.SetNULLable(nullable == u"YES" ? 1 : 0);
  if (m_pConnection->GetMSSQLVersion() != 0) {
    info.SetAutoIncrement(identity != 0 ? 1 : 0);
    info.SetIdentity(identity != 0 ? seed : 0, identity != 0 ? increment : 0);
  } else {
    AutoIncrementSet();
  }
}

void CKRMSSQLField::AutoIncrementSet() {
  if (m_pTable == nullptr || m_pConnection == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  CKRMSSQLFieldInfo& info = *m_pFieldInfo;
  if (m_pConnection->GetMSSQLVersion() == 0) {
    m_Recordset.Create(m_pConnection,
                       u"EXEC sp_MShelpcolumns N'" + kr::IdentifierInLiteral(m_pTable->GetSchema()) + u"." +
                           kr::IdentifierInLiteral(m_pTable->GetTableName()) + u"'",
                       cadoOpenProcedure);
    m_Recordset.SetFilter(KRString(u"col_name"), info.GetName());
    m_Recordset.MoveFirst();
    if (m_Recordset.GetEOF() != 0 || m_Recordset.GetRecordCount() == 0) throw InvalidFieldName();
    const long increment = kr::RowLong(m_Recordset, KRString(u"col_increment"));
    if (increment > 0) {
      info.SetAutoIncrement(1);
      info.SetIdentity(kr::RowLong(m_Recordset, KRString(u"col_seed")), increment);
    }
    return;
  }
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection,
                KRFormat(u"SELECT [name],[is_identity],[seed_value],[increment_value] FROM sys.identity_columns "
                         u"where ([object_id] = %s AND [name] = N'%s')",
                         kr::ToText(GetObjectId()), kr::EscapeLiteral(info.GetName())),
                cadoOpenQuery);
  if (cursor.GetEOF() != 0 || cursor.GetRecordCount() == 0 || kr::RowLong(cursor, KRString(u"is_identity")) == 0) {
    info.SetAutoIncrement(0);
    info.SetAutoIncrementStartValue(0);
    info.SetAutoIncrementStepValue(0);
    return;
  }
  info.SetAutoIncrement(1);
  info.SetIdentity(kr::RowLong(cursor, KRString(u"seed_value")), kr::RowLong(cursor, KRString(u"increment_value")));
}

// Returns 0 both for an unbound column and for a table that the server does not list, so a caller
// cannot tell the two apart.
long CKRMSSQLField::GetObjectId() {
  if (m_pTable == nullptr || m_pConnection == nullptr) return 0;
  // By schema and name: a table of the same name in another schema is another table.
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(m_pConnection,
                KRFormat(u"SELECT [name],[object_id] FROM sys.objects WHERE [type] = 'u' AND ([name] = N'%s') AND "
                         u"[schema_id] = SCHEMA_ID(N'%s') ORDER By [name]",
                         kr::EscapeLiteral(m_pTable->GetTableName()), kr::EscapeLiteral(m_pTable->GetSchema())),
                cadoOpenQuery);
  if (cursor.GetEOF() != 0 || cursor.GetRecordCount() == 0) return 0;
  return kr::RowLong(cursor, KRString(u"object_id"));
}

KRString CKRMSSQLField::GetFieldName() { return m_pFieldInfo->GetName(); }
KRString CKRMSSQLField::GetSQLType() { return m_pFieldInfo->GetSQLType(); }
long CKRMSSQLField::GetSQLLength() { return m_pFieldInfo->GetSQLLength(); }
long CKRMSSQLField::GetSQLScale() { return m_pFieldInfo->GetSQLScale(); }
// The reference points into the current description and becomes invalid when a reading replaces
// it. Copy the value if it must outlast a reload.
CKRVariant& CKRMSSQLField::GetDefault() { return *m_pFieldInfo->GetDefault(); }
int CKRMSSQLField::GetNullable() { return m_pFieldInfo->GetNULLable(); }
int CKRMSSQLField::GetAutoIncrement() { return m_pFieldInfo->GetAutoIncrement(); }
// No unsigned attribute is read from the server, so the answer is constant.
int CKRMSSQLField::GetUnsigned() { return 0; }
int CKRMSSQLField::GetComputed() { return m_pFieldInfo->GetComputed(); }
void CKRMSSQLField::SetComputed(int computed) { m_pFieldInfo->SetComputed(computed); }
// The description stays owned by this column; the caller must not delete it or keep it across a
// reload.
CKRFieldInfo* CKRMSSQLField::GetFieldInfo() { return m_pFieldInfo.get(); }
KRString CKRMSSQLField::GetExtra() { return m_pFieldInfo->GetSQLTypeExtra(); }
KRString CKRMSSQLField::GetSQLTypeModifiers() { return m_pFieldInfo->GetSQLTypeModifiers(); }
KRString CKRMSSQLField::GetSQLTypeValues() { return m_pFieldInfo->GetSQLTypeValues(); }
// Without a connection the text takes the form for newer servers.
KRString CKRMSSQLField::GetSQLTypeString() {
  return kr::ColumnTypeText(*m_pFieldInfo, m_pConnection == nullptr || m_pConnection->GetMSSQLVersion() != 0);
}

CKRDatabaseConnection* CKRMSSQLField::GetDatabaseConnection() { return m_pConnection; }
CKRTableSet* CKRMSSQLField::GetTableSet() { return m_pTable ? m_pTable->GetTableSet() : nullptr; }
CKRTable* CKRMSSQLField::GetTable() { return m_pTable; }

// Sends no change itself, but it may query the default constraint and throws when an index or key
// refuses the type. The field's description is the baseline, so it must match the server for the
// differences to come out right.
KRString CKRMSSQLField::MakeChangeFieldQuery(CKRMSSQLTable* table, CKRMSSQLField* field, KRString newName,
                                             KRString newType, KRString /*typeModifiers*/, KRString typeValues,
                                             KRString nullClause, KRString /*typeExtra*/, long newLength,
                                             long /*second*/, CKRVariant* newDefault) {
  if (table == nullptr || field == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  return BuildChangeBatch(table, field, *field->m_pFieldInfo, newName, newType, typeValues, nullClause, newLength,
                          newDefault);
}

// An empty batch reports 1 without a round trip, yet a requested reload still happens. After a
// rename from Total to Amount the reload must ask for Amount; with an empty nameAfter the
// description's name is used. Version 0 reads by position, which a rename does not change.
int CKRMSSQLField::SendChange(const KRString& batch, int reload, const KRString& nameAfter) {
  if (m_pTable == nullptr || m_pConnection == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  // Nothing to change is no statement at all.
  const int result = batch.empty() ? 1 : m_pConnection->RunSQL(batch);
  if (reload != 0) {
    if (m_pConnection->GetMSSQLVersion() != 0) {
      // The table's column list still holds the old name after a rename.
      Read2005(nameAfter.empty() ? GetFieldName() : nameAfter);
    } else {
      Create2000(m_nPosition);
    }
  }
  return result;
}

int CKRMSSQLField::SetFieldInfo(CKRFieldInfo* info, int reload) {
  if (info == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  // Both the type tag and the actual class must fit, because the code below needs the SQL Server
  // description.
  auto* sqlInfo = dynamic_cast<CKRMSSQLFieldInfo*>(info);
  if (info->GetDBType() != MSSQL || sqlInfo == nullptr) throw CKRMSSQLException(KRERR_WRONG_DB_TYPE);
  if (m_pTable == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  const KRString name = sqlInfo->GetName();
  // The description is passed as the wanted state and also as the source of the default, so the
  // default's form comes from it and not from the bare value. This column's own description is
  // only compared; without a reload it keeps the old values.
  const KRString batch = BuildChangeBatch(
      m_pTable, this, *m_pFieldInfo, name, sqlInfo->GetSQLType(), sqlInfo->GetSQLTypeValues(),
      sqlInfo->GetNULLable() != 0 ? u"NULL" : u"NOT NULL", sqlInfo->GetSQLLength(), sqlInfo->GetDefault(), sqlInfo);
  return SendChange(batch, reload, name);
}

int CKRMSSQLField::SetSQLType(KRString type, long length, long scale, int reload) {
  if (m_pTable == nullptr) throw CKRMSSQLException(KRERR_MEMORY);
  // The batch is measured against the column as it was before the change.
  const CKRMSSQLFieldInfo before(*m_pFieldInfo);
  // The description is changed before the batch is built because BuildChangeBatch has no parameter
  // for the scale and picks it up from the field's description.
  m_pFieldInfo->SetSQLType(type);
  m_pFieldInfo->SetSQLLength(static_cast<int32_t>(length));
  m_pFieldInfo->SetSQLScale(static_cast<int32_t>(scale));
  KRString batch;
  try {
    batch = BuildChangeBatch(m_pTable, this, before, GetFieldName(), type, GetSQLTypeValues(), KRString(),
                             m_pFieldInfo->GetSQLLength(), m_pFieldInfo->GetDefault());
  } catch (...) {
    // A change refused before anything was sent leaves the column as it is.
    m_pFieldInfo = std::make_unique<CKRMSSQLFieldInfo>(before);
    throw;
  }
  return SendChange(batch, reload, KRString());
}

// Only the null clause is given. The empty texts, the length of 0 and the null default pointer
// leave everything else untouched, and asking for the nullability the column already has yields an
// empty batch.
int CKRMSSQLField::SetNullable(int nullable, int reload) {
  const KRString batch = MakeChangeFieldQuery(m_pTable, this, KRString(), KRString(), KRString(), KRString(),
                                              nullable != 0 ? u"NULL" : u"NOT NULL", KRString(), 0, 0, nullptr);
  return SendChange(batch, reload, KRString());
}

// The scale is ignored. A length of 0 means no change, so it sends nothing.
int CKRMSSQLField::SetSQLLength(long length, long /*scale*/, int reload) {
  const KRString batch = MakeChangeFieldQuery(m_pTable, this, KRString(), KRString(), KRString(), KRString(),
                                              KRString(), KRString(), length, 0, nullptr);
  return SendChange(batch, reload, KRString());
}

// The address is never null, so the default always takes part in the comparison. A null variant
// removes a bound default, which differs from the null pointer the other setters pass to keep it.
int CKRMSSQLField::SetDefault(CKRVariant& value, int reload) {
  const KRString batch = MakeChangeFieldQuery(m_pTable, this, KRString(), KRString(), KRString(), KRString(),
                                              KRString(), KRString(), 0, 0, &value);
  return SendChange(batch, reload, KRString());
}

// The new name goes to SendChange as well, since a reload under the old one would find no column
// on a newer server.
int CKRMSSQLField::SetFieldName(KRString name, int reload) {
  const KRString batch = MakeChangeFieldQuery(m_pTable, this, name, KRString(), KRString(), KRString(), KRString(),
                                              KRString(), 0, 0, nullptr);
  return SendChange(batch, reload, name);
}

// Supplies the two C functions declared in the header, which deal in the CKRField base so that
// callers need not know this class.
KR_FACTORY_PAIR(GetDBField, FreeDBField, CKRField, CKRMSSQLField)
