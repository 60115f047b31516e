/*
 * Declares the root of the model tree, which owns the tables and queries and carries the run
 * options as plain values. The setters only store: none of them checks a range, informs the tables
 * or recomputes the selection. The virtual methods give neutral answers that a class for a
 * particular database system can override, while the lookups, list access and option accessors are
 * fixed. Ownership passes in through the Add methods and ends with the RemoveAll methods,
 * UnSerialize or the destructor.
 */
#pragma once

#include <map>
#include <vector>

#include "model/KRObjectInfo.h"

// Forward declarations are enough because only pointers are used here. Code that deletes these
// objects needs the full types, which is why the RemoveAll methods are defined in the source file.
class CKRTableInfo;
class CKRQueryInfo;

using CKRTableInfoList = std::vector<CKRTableInfo*>;
using CKRQueryInfoList = std::vector<CKRQueryInfo*>;
using KRStringMap = std::map<KRString, KRString>;

// A whole database: owns its table and view descriptions and holds the
// options of a transfer run.
class KRMSSQL_API CKRDatabaseInfo : public CKRObjectInfo {
 public:
  CKRDatabaseInfo();
  // Copies options, texts, properties and the list of texts, and every table
  // and view by Clone(selectedOnly) (only the selected ones when selectedOnly
  // is non-zero), each linked to the copy.
  CKRDatabaseInfo(CKRDatabaseInfo& other, int selectedOnly);
  // Deletes all tables and queries, so no pointer to them may be used after the database is gone.
  ~CKRDatabaseInfo() override;

  // Sets every table's switch (without per-table database updates), then its own.
  void SetSelected(int selected) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  void Serialize(CKRSerializer* serializer) override;
  void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) override;

  // Recomputes the own switch from the tables. It does nothing while GetSuspend() is non-zero, so
  // whoever suspends updates has to call it after lowering the flag. The trailing numbers follow
  // the declaration order; since compilers usually lay out the virtual table in that order,
  // inserting or moving a virtual method breaks binaries built against the old header.
  virtual void UpdateSelection();                                   // 52
  virtual bool GetIsEngineThreadSafe();                             // 53
  virtual int GetHaveBidirectional();                               // 54
  virtual int GetHaveTriggers();                                    // 55
  virtual void UpdateFieldIDs();                                    // 56
  // Takes over the settings of a description from an earlier run.
  virtual void Configure(CKRDatabaseInfo* other, int mode);         // 57
  // Lists owned by the description; none here.
  virtual KRStringList* GetSupportedTableTypes();                   // 58
  virtual KRStringList* GetSupportedCharSets();                     // 59
  // Collations of a character set; none here.
  virtual KRStringList GetSupportedCollations(KRString charSet);    // 60
  // Empty in the base; a derived class overrides it when it has work to do before a conversion.
  virtual void PrepareCustomStructure();                            // 61
  // A new description of this library's system made from another system's
  // description, owned by the caller; none here.
  virtual CKRDatabaseInfo* ConvertCustomStructure(CKRDatabaseInfo* source);  // 62
  virtual void FinishCustomStructure();                             // 63

  // The lookups ignore case, return the first match or null, and keep ownership with the database.
  // A result is valid until the lists are cleared or loaded again.
  CKRTableInfo* GetTableBySrcName(KRStringView name);
  CKRTableInfo* GetTableByName(KRStringView name);
  CKRTableInfo* GetTableByID(KRStringView id);
  CKRQueryInfo* GetQueryBySrcName(KRStringView name);
  CKRQueryInfo* GetQueryByID(KRStringView id);

  // Gives the live list, not a copy. A pointer pushed in directly misses the link that AddTable
  // sets, and one erased from it is no longer deleted by the database.
  CKRTableInfoList& GetTables() { return m_arrTables; }
  CKRQueryInfoList& GetQueries() { return m_arrQueries; }
  int GetTableCount() const { return static_cast<int>(m_arrTables.size()); }
  int GetQueryCount() const { return static_cast<int>(m_arrQueries.size()); }
  // Each takes ownership; a table gets this description as its database.
  void AddTable(CKRTableInfo* table);
  // Null is ignored, and no reference back to the database is set.
  void AddQuery(CKRQueryInfo* query);
  // Destroys every table and view.
  void RemoveAllTables();
  void RemoveAllQueries();

  // Also a live reference: changes made through it take effect in this description at once.
  KRStringMap& GetProperties() { return m_mapProperties; }
  KRStringList& GetTextList() { return m_arrTexts; }

  KRString GetSchemaName() const { return m_strSchemaName; }
  void SetSchemaName(KRString value) { m_strSchemaName = std::move(value); }
  int32_t GetSuspend() const { return m_bSuspend; }
  // Lowering the flag does not catch up on updates that were skipped meanwhile.
  void SetSuspend(int32_t value) { m_bSuspend = value; }
  int32_t GetOverwriteDatabase() const { return m_nOverwriteDatabase; }
  void SetOverwriteDatabase(int32_t value) { m_nOverwriteDatabase = value; }
  int32_t GetOverwriteTables() const { return m_nOverwriteTables; }
  void SetOverwriteTables(int32_t value) { m_nOverwriteTables = value; }
  int32_t GetAutoStructureUpdate() const { return m_nAutoStructureUpdate; }
  void SetAutoStructureUpdate(int32_t value) { m_nAutoStructureUpdate = value; }
  int32_t GetHandleSelectedObjects() const { return m_nHandleSelectedObjects; }
  void SetHandleSelectedObjects(int32_t value) { m_nHandleSelectedObjects = value; }
  int32_t GetCreateLogsEnabled() const { return m_nCreateLogsEnabled; }
  void SetCreateLogsEnabled(int32_t value) { m_nCreateLogsEnabled = value; }
  int32_t GetCreateDiff() const { return m_nCreateDiff; }
  void SetCreateDiff(int32_t value) { m_nCreateDiff = value; }
  int32_t GetCreateUndiff() const { return m_nCreateUndiff; }
  void SetCreateUndiff(int32_t value) { m_nCreateUndiff = value; }
  int32_t GetBulkInsert() const { return m_nBulkInsert; }
  void SetBulkInsert(int32_t value) { m_nBulkInsert = value; }
  int32_t GetQuant() const { return m_nQuant; }
  void SetQuant(int32_t value) { m_nQuant = value; }
  int32_t GetQuantExtra() const { return m_nQuantExtra; }
  void SetQuantExtra(int32_t value) { m_nQuantExtra = value; }
  int32_t GetChunkTable() const { return m_nChunkTable; }
  void SetChunkTable(int32_t value) { m_nChunkTable = value; }
  int32_t GetCloseExistingConnections() const { return m_nCloseExistingConnections; }
  void SetCloseExistingConnections(int32_t value) { m_nCloseExistingConnections = value; }
  int16_t GetCaseState() const { return m_nCaseState; }
  void SetCaseState(int16_t value) { m_nCaseState = value; }
  KRString GetGarbageSymbols() const { return m_strGarbageSymbols; }
  void SetGarbageSymbols(KRString value) { m_strGarbageSymbols = std::move(value); }
  KRString GetGarbageReplace() const { return m_strGarbageReplace; }
  void SetGarbageReplace(KRString value) { m_strGarbageReplace = std::move(value); }
  KRString GetExtraText() const { return m_strExtraText; }
  void SetExtraText(KRString value) { m_strExtraText = std::move(value); }
  KRString GetVersion() const { return m_strVersion; }
  void SetVersion(KRString value) { m_strVersion = std::move(value); }
  uint8_t GetMaxThreads() const { return m_nMaxThreads; }
  void SetMaxThreads(uint8_t value) { m_nMaxThreads = value; }
  int32_t GetMaxQuant() const { return m_nMaxQuant; }
  void SetMaxQuant(int32_t value) { m_nMaxQuant = value; }
  int32_t GetThreadsCount() const { return m_nThreadsCount; }
  void SetThreadsCount(int32_t value) { m_nThreadsCount = value; }
  int32_t GetChunkSizeMax() const { return m_nChunkSizeMax; }
  void SetChunkSizeMax(int32_t value) { m_nChunkSizeMax = value; }
  int32_t GetWithTriggers() const { return m_nWithTriggers; }
  void SetWithTriggers(int32_t value) { m_nWithTriggers = value; }
  int32_t GetWithBidirectional() const { return m_nWithBidirectional; }
  void SetWithBidirectional(int32_t value) { m_nWithBidirectional = value; }
  int32_t GetUseHistoryCopyData() const { return m_nUseHistoryCopyData; }
  void SetUseHistoryCopyData(int32_t value) { m_nUseHistoryCopyData = value; }
  int32_t GetUseTriggersOnlyMaster() const { return m_nUseTriggersOnlyMaster; }
  void SetUseTriggersOnlyMaster(int32_t value) { m_nUseTriggersOnlyMaster = value; }
  int32_t GetBidirectionalSync() const { return m_nBidirectionalSync; }
  void SetBidirectionalSync(int32_t value) { m_nBidirectionalSync = value; }
  int32_t GetCleanHistoryAfterUse() const { return m_nCleanHistoryAfterUse; }
  void SetCleanHistoryAfterUse(int32_t value) { m_nCleanHistoryAfterUse = value; }
  int32_t GetModifiedTriggers() const { return m_nModifiedTriggers; }
  void SetModifiedTriggers(int32_t value) { m_nModifiedTriggers = value; }
  int32_t GetLogSavedEachCommit() const { return m_nLogSavedEachCommit; }
  void SetLogSavedEachCommit(int32_t value) { m_nLogSavedEachCommit = value; }
  int32_t GetLogExtra() const { return m_nLogExtra; }
  void SetLogExtra(int32_t value) { m_nLogExtra = value; }

 protected:
  // Members are initialized in the order declared here, whatever the order in the constructors, so
  // keep the two in step.
  KRString m_strSchemaName;
  // Non-zero blocks UpdateSelection. It is neither copied, taken over by Configure nor saved.
  int32_t m_bSuspend;
  int32_t m_nOverwriteDatabase;
  // In Configure, non-zero raises the overwrite switch of newly found tables, provided automatic
  // structure update is on.
  int32_t m_nOverwriteTables;
  // Decides in Configure whether tables that the earlier description lacks are selected and take
  // part in the run.
  int32_t m_nAutoStructureUpdate;
  int32_t m_nHandleSelectedObjects;
  int32_t m_nCreateLogsEnabled;
  int32_t m_nCreateDiff;
  int32_t m_nCreateUndiff;
  int32_t m_nBulkInsert;
  int32_t m_nQuant;
  // Copied and taken over by Configure, but not saved, so loading leaves it unchanged.
  int32_t m_nQuantExtra;
  int32_t m_nChunkTable;
  int32_t m_nCloseExistingConnections;
  int16_t m_nCaseState;
  // Both garbage strings are copied and saved, but Configure leaves them alone.
  KRString m_strGarbageSymbols;
  KRString m_strGarbageReplace;
  // Only the copy constructor carries this along; it is neither saved nor taken over by Configure.
  KRString m_strExtraText;
  KRString m_strVersion;
  // Holds 0 to 255; larger numbers are cut to eight bits on the way in.
  uint8_t m_nMaxThreads;
  int32_t m_nMaxQuant;
  // Is -1 in a new description, which UnSerialize replaces with the stored number.
  int32_t m_nThreadsCount;
  int32_t m_nChunkSizeMax;
  int32_t m_nWithTriggers;
  int32_t m_nWithBidirectional;
  int32_t m_nUseHistoryCopyData;
  int32_t m_nUseTriggersOnlyMaster;
  int32_t m_nBidirectionalSync;
  int32_t m_nCleanHistoryAfterUse;
  int32_t m_nModifiedTriggers;
  int32_t m_nLogSavedEachCommit;
  int32_t m_nLogExtra;
  // Owned pointers. The order matters: lookups return the first match.
  CKRTableInfoList m_arrTables;
  CKRQueryInfoList m_arrQueries;
  // Configure merges these entry by entry, and entries found only here stay. Serialize does not
  // write them.
  KRStringMap m_mapProperties;
  // Travels with a copy only, not with Configure or a save.
  KRStringList m_arrTexts;
};
