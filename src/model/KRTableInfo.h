#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "model/KRSourceInfo.h"

class CKRDatabaseInfo;
class CKRFieldInfo;
class CKRIndexInfo;
class CKRForeignKeyInfo;
class CKRFilterInfo;

using CKRFieldInfoList = std::vector<CKRFieldInfo*>;
using CKRIndexInfoList = std::vector<CKRIndexInfo*>;
using CKRForeignKeyInfoList = std::vector<CKRForeignKeyInfo*>;
using KRStringMap = std::map<KRString, KRString>;

// One table with the transfer options the host set for it. Owns its column,
// index and foreign-key descriptions and its record filter, and keeps the
// selection switches and options consistent with each other.
class KRMSSQL_API CKRTableInfo : public CKRSourceInfo {
 public:
  CKRTableInfo();
  // Copies the base part, switches, ChunkSize and properties; children by
  // Clone(0) (only the selected ones when selectedOnly is non-zero), linked
  // to the copy; the filter through SetFilter. No database, a fresh lock.
  CKRTableInfo(CKRTableInfo& other, int selectedOnly);
  ~CKRTableInfo() override;

  void SetSelected(int selected) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;
  void Serialize(CKRSerializer* serializer) override;
  void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory) override;

  CKRFieldInfo* GetFieldByID(KRString id) override;
  CKRFieldInfo* GetFieldByName(KRString name) override;
  CKRFieldInfo* GetFieldBySrcName(KRString name) override;
  KRTypeErrors GetCorrectAll(int onlySelectedColumns) override;

  virtual void UpdateSelection();                                  // 56
  virtual CKRIndexInfo* GetPrimaryKeyIndex();                      // 57
  virtual int GetCopyStructure();                                  // 58
  virtual int GetCopyIndexes();                                    // 59
  virtual int GetCopyForeignKeys();                                // 60
  virtual int GetCopyData();                                       // 61
  virtual int GetSyncInsert();                                     // 62
  virtual int GetSyncUpdate();                                     // 63
  virtual int GetSyncDrop();                                       // 64
  virtual int GetOverwriteTable();                                 // 65
  virtual int GetTruncateTable();                                  // 66
  virtual int GetModifyFields();                                   // 67
  virtual int GetModifyIndexes();                                  // 68
  virtual int GetModifyForeignKeys();                              // 69
  virtual CKRDatabaseInfo* GetDatabaseInfo();                      // 70
  virtual void SetCopyStructure(int value);                        // 71
  virtual void SetCopyIndexes(int value);                          // 72
  virtual void SetCopyForeignKeys(int value);                      // 73
  virtual void SetCopyData(int value);                             // 74
  virtual void SetSyncInsert(int value);                           // 75
  virtual void SetSyncUpdate(int value);                           // 76
  virtual void SetSyncDrop(int value);                             // 77
  virtual void SetOverwriteTable(int value);                       // 78
  virtual void SetTruncateTable(int value);                        // 79
  virtual void SetModifyFields(int value);                         // 80
  virtual void SetModifyIndexes(int value);                        // 81
  virtual void SetModifyForeignKeys(int value);                    // 82
  virtual void SetDatabaseInfo(CKRDatabaseInfo* database);         // 83
  // Takes over the settings of this table's description from an earlier run.
  virtual void Configure(CKRTableInfo* other, DBTypes system);     // 84
  // Table properties of other systems; nothing here.
  virtual KRString GetTableType();                                 // 85
  virtual KRString GetTableCharSet();                              // 86
  virtual KRString GetTableCollation();                            // 87
  virtual void SetTableType(KRString value);                       // 88
  virtual void SetTableCharSet(KRString value);                    // 89
  virtual void SetTableCollation(KRString value);                  // 90
  virtual void SetTableComment(KRString value);                    // 91
  virtual KRString GetTableComment();                              // 92
  virtual void ConvertCustomStructure(CKRTableInfo* source);       // 93

  // The first index whose GetUnique is non-zero, searched once and remembered.
  CKRIndexInfo* GetUniqueIndex();
  // Replaces the filter by a copy of the given one, keeping only conditions
  // on columns of this table; a copy left without conditions and statement
  // is dropped. The given filter stays the caller's.
  void SetFilter(CKRFilterInfo* filter);
  CKRFilterInfo* GetFilter() { return m_pFilter; }
  // Destroys every column, index and foreign key.
  void RemoveAll();

  CKRFieldInfoList& GetFields() { return m_arrFields; }
  CKRIndexInfoList& GetIndexes() { return m_arrIndexes; }
  CKRForeignKeyInfoList& GetForeignKeys() { return m_arrForeignKeys; }
  int GetFieldCount() const { return static_cast<int>(m_arrFields.size()); }
  int GetIndexCount() const { return static_cast<int>(m_arrIndexes.size()); }
  int GetForeignKeyCount() const { return static_cast<int>(m_arrForeignKeys.size()); }
  // Each takes ownership and makes this table the child's owning table.
  void AddField(CKRFieldInfo* field);
  void AddIndex(CKRIndexInfo* index);
  void AddForeignKey(CKRForeignKeyInfo* foreignKey);

  int32_t GetChunkSize() const { return m_nChunkSize; }
  void SetChunkSize(int32_t size) { m_nChunkSize = size; }
  KRStringMap& GetProperties() { return m_mapProperties; }

  // The host's lock for this table; the library never takes it.
  std::recursive_mutex& GetLock() { return m_lock; }
  void Lock() { m_lock.lock(); }
  void Unlock() { m_lock.unlock(); }

 protected:
  // The switch of the table's database, 0 without a database.
  int DatabaseOverwrite();
  void UpdateDatabaseSelection();

  int32_t m_nSuspend;
  CKRIndexInfo* m_pUniqueIndex;
  int32_t m_bSearchUnique;
  CKRDatabaseInfo* m_pDatabaseInfo;
  CKRFilterInfo* m_pFilter;
  int32_t m_bCopyStructure;
  int32_t m_bCopyIndexes;
  int32_t m_bCopyForeignKeys;
  int32_t m_bCopyData;
  int32_t m_bOverwriteTable;
  int32_t m_bTruncateTable;
  int32_t m_bModifyFields;
  int32_t m_bModifyIndexes;
  int32_t m_bModifyForeignKeys;
  int32_t m_bSyncInsert;
  int32_t m_bSyncUpdate;
  int32_t m_bSyncDrop;
  std::recursive_mutex m_lock;
  int32_t m_nChunkSize;
  CKRFieldInfoList m_arrFields;
  CKRIndexInfoList m_arrIndexes;
  CKRForeignKeyInfoList m_arrForeignKeys;
  KRStringMap m_mapProperties;
};
