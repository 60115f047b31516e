/*
 * Builds table descriptions in memory. Each helper allocates an object, fills it, hands it to its
 * parent and returns the raw pointer, so that a test can go on setting properties; the helpers
 * never delete it. Tables and columns come first, because the index and foreign key helpers read
 * names and identifiers from them.
 */
#pragma once

// Small SQL Server descriptions for the catalog tests: columns of a given
// type, indexes and foreign keys on them.

#include <initializer_list>
#include <utility>

#include "catalog/KRMSSQLForeignKeyFieldInfo.h"
#include "catalog/KRMSSQLForeignKeyInfo.h"
#include "catalog/KRMSSQLIndexFieldInfo.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "types/KRMSSQLDatabaseInfo.h"
#include "types/KRMSSQLFieldInfo.h"
#include "types/KRMSSQLTableInfo.h"

namespace catalogtest {

inline CKRMSSQLTableInfo* AddTable(CKRDatabaseInfo& database, KRString name, KRString schema = u"dbo") {
  auto* table = new CKRMSSQLTableInfo();
  table->SetName(name);
  // The move comes last, because name may be empty after it.
  table->SetSrcName(std::move(name));
  table->SetTableSchema(std::move(schema));
  database.AddTable(table);
  return table;
}

// A column; length -1 stands for (MAX).
inline CKRMSSQLFieldInfo* AddColumn(CKRTableInfo* table, KRString name, KRString type, int32_t length = 0,
                                    int nullable = 0) {
  auto* column = new CKRMSSQLFieldInfo();
  column->SetName(name);
  column->SetSrcName(std::move(name));
  column->SetSQLType(std::move(type));
  column->SetSQLLength(length);
  // With the default 0 the column is NOT NULL; the computed column test passes 1 and expects
  // "[Qty] INT NULL".
  column->SetNULLable(nullable);
  table->AddField(column);
  return column;
}

// Index columns refer to their columns by identifier; order 0 is descending.
inline CKRMSSQLIndexInfo* AddIndex(CKRTableInfo* table, KRString name,
                                   std::initializer_list<std::pair<CKRFieldInfo*, int>> columns, int primaryKey = 0,
                                   int unique = 0, int clustered = 0) {
  auto* index = new CKRMSSQLIndexInfo();
  index->SetName(std::move(name));
  index->SetPrimaryKey(primaryKey);
  index->SetUnique(unique);
  index->SetClustered(clustered);
  // List order is key order: {{qty, 1}, {id, 0}} gives qty ascending, then id descending.
  for (const auto& [column, order] : columns) {
    auto* entry = new CKRMSSQLIndexFieldInfo(column->GetName(), order, 0, 0);
    entry->SetFieldID(column->GetID());
    index->AddIndexField(entry);
  }
  table->AddIndex(index);
  return index;
}

inline CKRMSSQLIndexInfo* AddPrimaryKey(CKRTableInfo* table, KRString name, CKRFieldInfo* column) {
  // One ascending column, with the primary key, unique and clustered flags all set.
  return AddIndex(table, std::move(name), {{column, 1}}, 1, 1, 1);
}

// A key of table on the referenced table, with (own, referenced) column pairs.
inline CKRMSSQLForeignKeyInfo* AddForeignKey(CKRTableInfo* table, KRString name, CKRTableInfo* referenced,
                                             std::initializer_list<std::pair<CKRFieldInfo*, CKRFieldInfo*>> pairs,
                                             int enforce = 1) {
  auto* key = new CKRMSSQLForeignKeyInfo();
  key->SetName(std::move(name));
  // Name and identifier are read at this moment, so the referenced table must already have both.
  key->SetRefTableName(referenced->GetName());
  key->SetRefTableID(referenced->GetID());
  key->SetEnforceIntegrity(enforce);
  for (const auto& [own, ref] : pairs) {
    // The own column goes first and the referenced one second, for identifiers as for the names
    // below; swapping them would turn the key round.
    auto* pair = new CKRMSSQLForeignKeyFieldInfo(own->GetID(), ref->GetID());
    pair->SetFieldName(own->GetName());
    pair->SetRefFieldName(ref->GetName());
    key->AddForeignKeyField(pair);
  }
  // The key is added to the referencing table; the referenced one is only read.
  table->AddForeignKey(key);
  return key;
}

}  // namespace catalogtest
