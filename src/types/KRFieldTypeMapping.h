#pragma once

#include <vector>

#include "model/KRDBTypes.h"
#include "types/KRFieldTypeEntry.h"

class CKRFieldInfo;

using CKRFieldTypeEntryList = std::vector<CKRFieldTypeEntry*>;

// Serves the user's choice of a target type for each column of another
// system's table: offers the types a column may become, applies the chosen
// one and records a verdict on it in the column's Correct field. Keeps a copy
// of each column as it was before mapping (one per identifier).
class KRMSSQL_API CKRFieldTypeMapping {
 public:
  explicit CKRFieldTypeMapping(KRString version = KRString());
  CKRFieldTypeMapping(const CKRFieldTypeMapping&) = delete;
  CKRFieldTypeMapping& operator=(const CKRFieldTypeMapping&) = delete;

  virtual ~CKRFieldTypeMapping();                                              // 1
  virtual void CreateMap() = 0;                                                // 2
  // The entries of the named type's kind it may become (itself and separators left out).
  virtual CKRFieldTypeEntryList GetAlternativeTypes(KRString typeName);       // 3
  virtual CKRFieldTypeEntryList GetCompatibleTypes(CKRFieldInfo* field);      // 4
  virtual CKRFieldTypeEntryList GetSameKindTypes(KRString typeName);          // 5
  virtual CKRFieldTypeEntryList GetTypesForField(CKRFieldInfo* field);        // 6
  virtual void BeginField(CKRFieldInfo* field);                                // 7
  virtual KRStringList GetTypeNames();                                         // 8
  // Applies the target type to the current column; the column, or none.
  virtual CKRFieldInfo* CreateType(KRString sourceType, KRString targetType) = 0;  // 9
  virtual void RemoveField(KRString id);                                       // 10
  virtual CKRFieldTypeEntry* FindType(KRString name);                          // 11
  virtual void UpdateLength(KRString text);                                    // 12
  virtual void UpdateScale(KRString text) = 0;                                 // 13
  // Compares the current column with its saved copy and stores the verdict.
  virtual void CheckMapping();                                                 // 14
  virtual void SetVersion(KRString version);                                   // 15
  // Destroys the saved copies and the type entries.
  virtual void Clear();                                                        // 16
  virtual int HaveConvert(KRString sourceType, KRString targetType) = 0;       // 17

  void SetCurrentID(KRString id) { m_strCurrentID = std::move(id); }
  // Passes a verdict to the current column.
  void SetCorrect(KRTypeErrors verdict);
  // Saves a copy of the column (once per identifier) without making it current.
  void SaveField(CKRFieldInfo* field);

  KRString GetVersion() const { return m_strVersion; }
  KRString GetCurrentID() const { return m_strCurrentID; }
  CKRFieldInfo* GetCurrentField() const { return m_pCurrentField; }
  CKRFieldInfo* GetCurrentSavedField() const { return m_pCurrentSaved; }
  const CKRFieldTypeEntryList& GetTypeMap() const { return m_arrTypes; }
  size_t GetSavedFieldCount() const { return m_arrSavedFields.size(); }

 protected:
  // The saved copy with the identifier (letter case ignored), or none.
  CKRFieldInfo* FindSavedField(const KRString& id);
  // Destroys the saved copies and the type entries (the destructor uses it,
  // whatever a derived Clear does).
  void ReleaseAll();

  KRString m_strVersion;
  KRString m_strCurrentID;
  std::vector<CKRFieldInfo*> m_arrSavedFields;
  CKRFieldInfo* m_pCurrentSaved;
  CKRFieldInfo* m_pCurrentField;
  CKRFieldTypeEntryList m_arrTypes;
};
