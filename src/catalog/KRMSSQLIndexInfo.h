#pragma once

#include <cstdint>
#include <utility>

#include "frame/KRString.h"
#include "model/KRIndexInfo.h"

// A SQL Server index description: primary key, unique and clustered flags,
// a fill factor, included columns, a filter and the disabled flag. Writes
// its constraint clause for CREATE TABLE and its stand-alone CREATE INDEX
// statement, and checks itself before a transfer.
class KRMSSQL_API CKRMSSQLIndexInfo : public CKRIndexInfo {
 public:
  CKRMSSQLIndexInfo();
  // The base part (index columns cloned, no owning table) and the five flags.
  CKRMSSQLIndexInfo(const CKRMSSQLIndexInfo& other);
  ~CKRMSSQLIndexInfo() override;

  // The name, prefixed with "<table>_" unless it already holds that text.
  KRString GetName() override;
  DBTypes GetDBType() override;
  KRTypeErrors GetCorrect() override;
  CKRObjectInfo* Clone(int selectedOnly) override;
  // The base comparison, and equal primary key, unique, check and clustered
  // flags; the fill factor is not compared.
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  void SetTable(CKRTableInfo* table) override;
  int GetPrimaryKey() override;
  int GetUnique() override;
  void SetPrimaryKey(int primaryKey) override;
  void SetUnique(int unique) override;

  int GetClustered() const { return m_nClustered; }
  void SetClustered(int clustered) { m_nClustered = clustered; }
  // Percent; 0 or less means none.
  int GetFillFactor() const { return m_nFillFactor; }
  void SetFillFactor(int fillFactor) { m_nFillFactor = fillFactor; }
  int GetCheck() const { return m_nCheck; }
  // The filter predicate of a filtered index, as the catalog holds it
  // (without WHERE); empty for an index over every row.
  KRString GetFilter() const { return m_strFilter; }
  void SetFilter(KRString filter) { m_strFilter = std::move(filter); }
  // The non-key columns an index carries at its leaf level, by name, in order.
  const KRStringList& GetIncludedFields() const { return m_arrIncluded; }
  void SetIncludedFields(KRStringList names) { m_arrIncluded = std::move(names); }
  // A unique index the server keeps as a UNIQUE constraint of its table.
  int GetUniqueConstraint() const { return m_nUniqueConstraint; }
  void SetUniqueConstraint(int constraint) { m_nUniqueConstraint = constraint; }
  // A name that is taken exactly as it stands, without the table prefix:
  // the name an index on the server already has, or the one it is given.
  void SetNameAsGiven(bool asGiven) { m_bNameAsGiven = asGiven; }
  // A disabled index exists on the server but is not maintained or used.
  int GetDisabled() const { return m_nDisabled; }
  void SetDisabled(int disabled) { m_nDisabled = disabled; }

  // "CONSTRAINT  [name]  PRIMARY KEY | UNIQUE  CLUSTERED | NONCLUSTERED  (columns)".
  KRString BuildIndexInfo();
  // The CREATE INDEX statement (the spatial form when a column is spatial),
  // on the owning table in its own schema, with INCLUDE (...) and WHERE
  // <filter> when the index has them; ends in ";".
  KRString CreateCommandIndex();
  // The same statement on the owning table in the given schema ("dbo" when
  // empty), for a table being created in a schema other than its description's.
  KRString CreateCommandIndex(const KRString& schema);
  // The same statement on the named table in the given schema, for an index
  // meant for a live table whatever table (if any) its description belongs to.
  KRString CreateCommandIndex(const KRString& schema, const KRString& table);
  // The same for a server of the 2000 generation when olderServer is set:
  // that generation writes "WITH FILLFACTOR = n" and knows no INCLUDE or WHERE.
  KRString CreateCommandIndex(const KRString& schema, const KRString& table, bool olderServer);
  // The bracketed column list, " DESC" after descending columns.
  KRString CreateListFields();
  // Appends the columns of a definition text such as (\"a\", \"b\"), read
  // from its last ")" backwards: the last column of the list comes first.
  void ParseIndexInfo(KRString& definition);

 private:
  // The schema prefix ("[schema]." or nothing) and the statement proper.
  KRString CreateCommandIndexWithPrefix(const KRString& prefix, const KRString& table, bool olderServer = false);
  KRString CreateSpatialIndex(const KRString& prefix, const KRString& table, bool geography);
  // The name of the owning table; empty without one.
  KRString OwningTableName();
  KRTypeErrors CheckForUniqueName();
  // The server's limits on keys: size, columns, one clustered index, the
  // spatial rules. Needs the owning table.
  KRTypeErrors CheckKeyLimits();
  bool TableHasSpatialColumn();

  int32_t m_nPrimaryKey;
  int32_t m_nUnique;
  int32_t m_nCheck;
  int32_t m_nClustered;
  int32_t m_nFillFactor;
  KRString m_strFilter;
  KRStringList m_arrIncluded;
  int32_t m_nDisabled = 0;
  int32_t m_nUniqueConstraint = 0;
  bool m_bNameAsGiven = false;
};

// Exported factory and release function of the SQL Server index description.
KRMSSQL_C int32_t GetDBIndexInfo(CKRIndexInfo** out);
KRMSSQL_C int32_t FreeDBIndexInfo(CKRIndexInfo** p);
