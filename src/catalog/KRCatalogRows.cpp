/*
 * Turns catalog query rows into plain values and builds the SQL fragments that schema changes are
 * put together from. The row readers all go through RowText, so numbers and flags are parsed from
 * text, not taken from typed fields. Default clauses and column types are not composed here: they
 * come from the column description's own type writer, run on a copy where settings must differ.
 * The constraint lookups put names into their queries as escaped literals and take an empty result
 * to mean that no such constraint exists.
 */
#include "catalog/KRCatalogRows.h"

#include "connection/KRMSSQLDatabaseConnection.h"
#include "frame/KRFormat.h"
#include "frame/KRMSSQLException.h"
#include "model/KRVariant.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace kr {

KRString RowText(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return VariantText(cursor.GetFieldValue(column));
}

KRString RowText(CKRMSSQLRecordsetQuery& cursor, int column) { return VariantText(cursor.GetFieldValue(column)); }

long RowLong(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  return static_cast<long>(LeadingInt(RowText(cursor, column)));
}

// Any non-zero leading number gives 1, so -1 counts as yes, while text without leading digits
// gives 0.
int RowFlag(CKRMSSQLRecordsetQuery& cursor, const KRString& column) {
  try {
    return LeadingInt(RowText(cursor, column)) != 0 ? 1 : 0;
  } catch (const CKRMSSQLException&) {
    // The row is there, so the only failure is a column the result lacks.
    return 0;
  }
}

// For example, a]b'c becomes [a]]b''c].
KRString IdentifierInLiteral(KRStringView name) { return EscapeLiteral(QuoteIdentifier(name)); }

KRString FitIdentifier(KRString name) {
  if (name.size() <= kMaxIdentifierLength) return name;
  // 32-bit FNV-1a over the UTF-16 code units.
  uint32_t hash = 2166136261u;
  // The hash must cover the whole name, so it is taken before the cut; unsigned overflow simply
  // wraps modulo 2^32.
  for (char16_t unit : name) {
    hash ^= static_cast<uint32_t>(unit);
    hash *= 16777619u;
  }
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  KRString suffix = u"_";
  // Highest four bits first with leading zeros kept, so the suffix is always nine units long.
  for (int shift = 28; shift >= 0; shift -= 4) suffix += kDigits[(hash >> shift) & 0xF];
  // 128 - 9 leaves 119 units of the name, or 118 when the cut would split a surrogate pair.
  size_t keep = kMaxIdentifierLength - suffix.size();
  // Never between the two halves of a surrogate pair.
  if (keep > 0 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
  name.resize(keep);
  return name + suffix;
}

KRString InOneTransaction(const std::vector<KRString>& statements) {
  KRString batch = u"SET XACT_ABORT ON; BEGIN TRAN; ";
  for (const KRString& statement : statements) {
    const KRString text = Trim(statement);
    // Blank entries are skipped, which also keeps back() below off an empty text. The entries "a",
    // " " and "b;" give "a; b; " between BEGIN TRAN and COMMIT TRAN.
    if (text.empty()) continue;
    batch += text;
    if (text.back() != u';') batch += u';';
    batch += u' ';
  }
  return batch + u"COMMIT TRAN;";
}

KRString FullTableName(KRStringView schema, KRStringView table) {
  return QuoteIdentifier(schema) + u"." + QuoteIdentifier(table);
}

KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column) {
  // The column description is the one writer of default clauses; its full
  // type text of a nullable column without identity is
  // "<type> NULL  DEFAULT <value>".
  CKRMSSQLFieldInfo copy(column);
  if (copy.GetDefault()->IsNull()) return {};
  copy.SetAutoIncrement(0);
  copy.SetNULLable(1);
  const KRString text = copy.GetSQLTypeString();
  static constexpr KRStringView kMarker = u" DEFAULT ";
  // The first match is the clause itself, so a default value that contains " DEFAULT " is still
  // returned whole. "INT NULL  DEFAULT 5" gives "5".
  const size_t at = text.find(kMarker);
  if (at == KRString::npos) return {};
  return Trim(KRStringView(text).substr(at + kMarker.size()));
}

KRString DefaultClauseOf(const CKRMSSQLFieldInfo& column, CKRVariant* value) {
  if (value == nullptr || value->IsNull()) return {};
  // The value is set on a copy, so the caller's column keeps its own default.
  CKRMSSQLFieldInfo copy(column);
  copy.SetDefault(value, KRString());
  return DefaultClauseOf(copy);
}

void RefuseComputedColumn(const CKRFieldInfo* column, KRStringView table) {
  // A null column, or a description of another kind, yields null here and passes without an
  // exception.
  const auto* sqlColumn = dynamic_cast<const CKRMSSQLFieldInfo*>(column);
  if (sqlColumn == nullptr || sqlColumn->GetComputed() == 0) return;
  auto& named = const_cast<CKRMSSQLFieldInfo&>(*sqlColumn);
  throw CKRMSSQLException(KRFormat(u"The column %s of %s is computed from an expression that its description does "
                                   u"not hold; it is not created as a plain column. Leave it unselected to create "
                                   u"the table without it.",
                                   QuoteIdentifier(named.GetName()), table),
                          0);
}

KRString ColumnTypeText(const CKRMSSQLFieldInfo& column, bool newerServer) {
  auto& own = const_cast<CKRMSSQLFieldInfo&>(column);
  CKRTableInfo* table = own.GetTableInfo();
  // A column already in a database follows that database's version, and newerServer is ignored.
  if (table != nullptr && table->GetDatabaseInfo() != nullptr) return own.BuildTypeString();
  // The type text writes sizes only for a column of a database, whose
  // server version decides about the (MAX) forms.
  CKRMSSQLDatabaseInfo database;
  database.SetVersion(newerServer ? KRString() : KRString(u"2000"));
  auto* scratchTable = new CKRMSSQLTableInfo();
  database.AddTable(scratchTable);
  auto* copy = new CKRMSSQLFieldInfo(column);
  scratchTable->AddField(copy);
  return copy->BuildTypeString();
}

KRString DefaultConstraintName(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                               KRStringView column) {
  return FindDefaultConstraint(connection, schema, table, column).name;
}

DefaultConstraint FindDefaultConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                                        KRStringView column) {
  // OBJECT_ID parses its argument as a name, so the brackets are needed inside the literal: dbo
  // and O'Neil give [dbo].[O''Neil]. The column is compared with a stored name and is therefore
  // escaped but not bracketed.
  const KRString fullName = EscapeLiteral(FullTableName(schema, table));
  CKRMSSQLRecordsetQuery lookup;
  // Version 0 selects the 2000 generation query; a null connection takes the newer one.
  const bool older = connection != nullptr && connection->GetMSSQLVersion() == 0;
  if (older) {
    // Servers of the 2000 generation have no catalog views.
    lookup.Create(connection,
                  KRFormat(u"SELECT d.name FROM sysobjects AS d INNER JOIN syscolumns AS c ON c.cdefault = d.id WHERE "
                           u"d.xtype = 'D' AND c.id = OBJECT_ID(N'%s') AND c.name = N'%s';",
                           fullName, EscapeLiteral(column)),
                  cadoOpenQuery);
  } else {
    lookup.Create(connection,
                  KRFormat(u"SELECT d.name, d.definition FROM sys.default_constraints AS d INNER JOIN sys.columns AS c "
                           u"ON d.parent_object_id = c.object_id AND d.parent_column_id = c.column_id WHERE "
                           u"d.parent_object_id = OBJECT_ID(N'%s', N'U') AND c.name = N'%s';",
                           fullName, EscapeLiteral(column)),
                  cadoOpenQuery);
  }
  if (lookup.GetEOF() != 0) return {};
  DefaultConstraint found;
  found.name = RowText(lookup, KRString(u"name"));
  // The older query selects no definition column, so it must not be read there.
  if (!older) found.definition = RowText(lookup, KRString(u"definition"));
  return found;
}

// The parent_obj test ties the name to this table, so a key of the same name in another schema
// does not match.
bool IsKeyConstraint(CKRMSSQLDatabaseConnection* connection, KRStringView schema, KRStringView table,
                     KRStringView name) {
  CKRMSSQLRecordsetQuery lookup;
  lookup.Create(connection,
                KRFormat(u"SELECT [name] FROM sysobjects WHERE xtype IN ('PK', 'UQ') AND [name] = N'%s' AND "
                         u"parent_obj = OBJECT_ID(N'%s')",
                         EscapeLiteral(name), EscapeLiteral(FullTableName(schema, table))),
                cadoOpenQuery);
  return lookup.GetEOF() == 0;
}

}  // namespace kr
