/*
 * Rebuilds the indexes and foreign keys of one table from the server's sys catalog views. Each
 * kind has a statement builder and a reader: the statement yields one row per column or column
 * pair, and the reader folds neighbouring rows with the same id into one object. That folding
 * rests on the ORDER BY, which keeps the rows of one index or key together and its columns in
 * sequence.
 */
#include "catalog/KRCatalogViews.h"

#include "catalog/KRCatalogRows.h"
#include "catalog/KRIdentifierNames.h"
#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "connection/KRMSSQLRecordsetQuery.h"
#include "frame/KRFormat.h"

namespace kr {

namespace {

// The referential action codes of sys.foreign_keys.
ForeignActions ActionOfCatalogCode(long code) {
  // The catalog's code for no action is 0, so it ends in FA_DEFAULT, as does a NULL, which RowLong
  // reads as 0.
  switch (code) {
    case 1:
      return FA_CASCADE;
    case 2:
      return FA_SET_NULL;
    case 3:
      return FA_SET_DEFAULT;
    default:
      return FA_DEFAULT;
  }
}

}  // namespace

// OBJECT_ID gives NULL for a table it cannot find, which matches no row, so the result is then
// empty. Without filters the NULL keeps the alias filter_definition, so the reader can ask for
// that column either way. Included columns have key ordinal 0, so is_included_column must sort
// first to put them after the key columns.
KRString LiveIndexesStatement(KRStringView schema, KRStringView table, bool filters) {
  // Only key and included columns: a partitioned index also lists its
  // partitioning column, with neither a key place nor the included flag.
  // Filtered indexes came with the 2008 generation; before it sys.indexes
  // has no filter_definition.
  return KRFormat(
      u"SELECT i.[name] AS index_name, i.index_id, i.[type] AS index_type, i.is_primary_key, i.is_unique, "
      u"i.is_unique_constraint, i.fill_factor, %s, i.is_disabled, ic.key_ordinal, "
      u"ic.is_descending_key, ic.is_included_column, c.[name] AS column_name FROM sys.indexes AS i INNER JOIN "
      u"sys.index_columns AS ic ON ic.[object_id] = i.[object_id] AND ic.index_id = i.index_id INNER JOIN "
      u"sys.columns AS c ON c.[object_id] = ic.[object_id] AND c.column_id = ic.column_id WHERE i.[object_id] = "
      u"OBJECT_ID(N'%s', N'U') AND i.[type] IN (1, 2, 4) AND i.is_hypothetical = 0 AND (ic.key_ordinal > 0 OR "
      u"ic.is_included_column = 1) ORDER BY i.index_id, ic.is_included_column, ic.key_ordinal, ic.index_column_id;",
      filters ? u"i.filter_definition" : u"NULL AS filter_definition", EscapeLiteral(FullTableName(schema, table)));
}

std::vector<std::unique_ptr<CKRMSSQLIndexInfo>> ReadLiveIndexes(CKRMSSQLDatabaseConnection* connection,
                                                                KRStringView schema, KRStringView table) {
  std::vector<std::unique_ptr<CKRMSSQLIndexInfo>> indexes;
  CKRMSSQLRecordsetQuery cursor;
  // An unknown generation is judged by what the server offers: the views.
  const int32_t generation = connection->GetServerGeneration();
  cursor.Create(connection, LiveIndexesStatement(schema, table, generation == 0 || generation >= 2008), cadoOpenQuery);
  long currentId = -1;
  CKRMSSQLIndexInfo* current = nullptr;
  KRStringList included;
  // Included columns are gathered aside because SetIncludedFields takes the whole list at once.
  // The clear gives the next index an empty list, as a moved-from one has no promised content.
  auto finish = [&] {
    if (current != nullptr) current->SetIncludedFields(std::move(included));
    included.clear();
  };
  // Read to the end: the count of a streamed result is not known.
  while (cursor.GetEOF() == 0) {
    const long id = RowLong(cursor, KRString(u"index_id"));
    // Rows with the ids 1, 1, 2 make two indexes: the first row starts one because current is
    // null, and the change to 2 closes it and starts the next.
    if (current == nullptr || id != currentId) {
      finish();
      auto info = std::make_unique<CKRMSSQLIndexInfo>();
      const KRString name = RowText(cursor, KRString(u"index_name"));
      info->CKRObjectInfo::SetName(name);
      info->SetSrcName(name);
      info->SetPrimaryKey(RowFlag(cursor, KRString(u"is_primary_key")));
      info->SetUnique(RowFlag(cursor, KRString(u"is_unique")));
      info->SetUniqueConstraint(RowFlag(cursor, KRString(u"is_unique_constraint")));
      info->SetClustered(RowLong(cursor, KRString(u"index_type")) == 1 ? 1 : 0);
      const long fillFactor = RowLong(cursor, KRString(u"fill_factor"));
      // A fill factor of 0 means the server's default, so the new object's own setting is left
      // alone.
      if (fillFactor > 0) info->SetFillFactor(static_cast<int>(fillFactor));
      info->SetFilter(RowText(cursor, KRString(u"filter_definition")));
      info->SetDisabled(RowFlag(cursor, KRString(u"is_disabled")));
      // Taken before the move: the vector then owns the object, whose address stays the same even
      // when the vector grows.
      current = info.get();
      currentId = id;
      indexes.push_back(std::move(info));
    }
    const KRString column = RowText(cursor, KRString(u"column_name"));
    if (RowFlag(cursor, KRString(u"is_included_column")) != 0) {
      included.push_back(column);
    } else {
      const int ascending = RowFlag(cursor, KRString(u"is_descending_key")) != 0 ? 0 : 1;
      auto* entry = new CKRMSSQLIndexFieldInfo(column, ascending, 0, 0);
      entry->SetFieldName(column);
      current->AddIndexField(entry);
    }
    if (cursor.MoveNext() == 0) break;
  }
  // No further row marks the end of the last index, so its included columns are handed over here;
  // without any rows this sets nothing.
  finish();
  return indexes;
}

KRString LiveForeignKeysStatement(KRStringView schema, KRStringView table) {
  return KRFormat(
      u"SELECT fk.[name] AS fk_name, fk.[object_id] AS fk_id, fk.delete_referential_action, "
      u"fk.update_referential_action, fk.is_disabled, fk.is_not_trusted, SCHEMA_NAME(rt.[schema_id]) AS ref_schema, "
      u"rt.[name] AS ref_table, pc.[name] AS column_name, rc.[name] AS ref_column_name FROM sys.foreign_keys AS fk "
      u"INNER JOIN sys.foreign_key_columns AS fkc ON fkc.constraint_object_id = fk.[object_id] INNER JOIN "
      u"sys.columns AS pc ON pc.[object_id] = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id INNER "
      u"JOIN sys.columns AS rc ON rc.[object_id] = fkc.referenced_object_id AND rc.column_id = "
      u"fkc.referenced_column_id INNER JOIN sys.objects AS rt ON rt.[object_id] = fk.referenced_object_id WHERE "
      u"fk.parent_object_id = OBJECT_ID(N'%s', N'U') ORDER BY fk.[name], fk.[object_id], fkc.constraint_column_id;",
      EscapeLiteral(FullTableName(schema, table)));
}

// Groups rows as ReadLiveIndexes does, but adds each column pair to its key at once, so nothing is
// left to hand over after the loop. A key (a, b) referencing (x, y) arrives as two rows and
// becomes one object with the pairs a-x and b-y.
std::vector<LiveForeignKey> ReadLiveForeignKeys(CKRMSSQLDatabaseConnection* connection, KRStringView schema,
                                                KRStringView table) {
  std::vector<LiveForeignKey> keys;
  CKRMSSQLRecordsetQuery cursor;
  cursor.Create(connection, LiveForeignKeysStatement(schema, table), cadoOpenQuery);
  long currentId = 0;
  CKRMSSQLForeignKeyInfo* current = nullptr;
  while (cursor.GetEOF() == 0) {
    const long id = RowLong(cursor, KRString(u"fk_id"));
    if (current == nullptr || id != currentId) {
      LiveForeignKey key;
      key.info = std::make_unique<CKRMSSQLForeignKeyInfo>();
      const KRString name = RowText(cursor, KRString(u"fk_name"));
      key.info->SetName(name);
      key.info->SetSrcName(name);
      key.info->SetActionDelete(ActionOfCatalogCode(RowLong(cursor, KRString(u"delete_referential_action"))));
      key.info->SetActionUpdate(ActionOfCatalogCode(RowLong(cursor, KRString(u"update_referential_action"))));
      key.info->SetRefTableName(RowText(cursor, KRString(u"ref_table")));
      // The catalog flag is the opposite of the setting: is_disabled 1 gives 0 here. Trust is read
      // separately, since an enabled key can still be untrusted when existing rows were not
      // checked.
      key.info->SetEnforceIntegrity(RowFlag(cursor, KRString(u"is_disabled")) != 0 ? 0 : 1);
      key.info->SetNotTrusted(RowFlag(cursor, KRString(u"is_not_trusted")));
      key.referencedSchema = RowText(cursor, KRString(u"ref_schema"));
      current = key.info.get();
      currentId = id;
      keys.push_back(std::move(key));
    }
    auto* pair = new CKRMSSQLForeignKeyFieldInfo();
    pair->SetFieldName(RowText(cursor, KRString(u"column_name")));
    pair->SetRefFieldName(RowText(cursor, KRString(u"ref_column_name")));
    current->AddForeignKeyField(pair);
    if (cursor.MoveNext() == 0) break;
  }
  return keys;
}

}  // namespace kr
