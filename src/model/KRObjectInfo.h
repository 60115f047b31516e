#pragma once

#include <cstdint>

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDBTypes.h"
#include "model/KRDataTypes.h"

class CKRSerializer;
class CKRClassFactory;

// Base of every schema-object description (database, table, view, column,
// index, foreign key, alias). Plain data: never talks to a server. The order
// of the virtual operations is shared with the host and must not change.
class KRMSSQL_API CKRObjectInfo {
 public:
  CKRObjectInfo();
  // Copies every field, the identifier included: a copy stands for the same object.
  CKRObjectInfo(const CKRObjectInfo& other);
  CKRObjectInfo& operator=(const CKRObjectInfo&) = delete;

  virtual ~CKRObjectInfo();                                    // 1
  virtual int GetSelected();                                   // 2
  virtual void SetSelected(int selected);                      // 3
  virtual short GetLowerCase();                                // 4
  virtual void SetLowerCase(short mode);                       // 5
  virtual KRString GetID();                                    // 6
  virtual void SetID(KRString id);                             // 7
  // A new GUID in registry form; on failure the identifier stays and the
  // platform's error code is returned (0 on success).
  virtual int32_t NewID();                                     // 8
  virtual KRString GetName();                                  // 9
  virtual void SetName(KRString name);                         // 10
  virtual KRString GetSrcName();                               // 11
  virtual void SetSrcName(KRString name);                      // 12
  virtual DBTypes GetDBType();                                 // 13
  virtual KRString GetTypeName();                              // 14
  virtual void SetTypeName(KRString type);                     // 15
  virtual KRString GetType();                                  // 16
  virtual void SetType(KRString type);                         // 17
  virtual KRString GetTypeMappedString();                      // 18
  virtual void UpdateTypeMappedString();                       // 19
  virtual KRString GetTypeMapped();                            // 20
  virtual void SetTypeMapped(KRString type);                   // 21
  virtual int32_t GetLength();                                 // 22
  virtual void SetLength(int32_t length);                      // 23
  virtual int32_t GetLengthMapped();                           // 24
  virtual void SetLengthMapped(int32_t length);                // 25
  virtual int32_t GetScale();                                  // 26
  virtual void SetScale(int32_t scale);                        // 27
  virtual int32_t GetScaleMapped();                            // 28
  virtual void SetScaleMapped(int32_t scale);                  // 29
  virtual int32_t GetState();                                  // 30
  virtual void SetState(int32_t state);                        // 31
  virtual KRTypeErrors GetCorrect();                           // 32
  virtual void SetCorrect(KRTypeErrors correct);               // 33
  virtual DBTypes GetDbTypeSrcLast();                          // 34
  virtual void SetDbTypeSrcLast(DBTypes type);                 // 35
  virtual DBTypes GetDbTypeSrcCur();                           // 36
  virtual void SetDbTypeSrcCur(DBTypes type);                  // 37
  virtual int32_t GetAutoIncrMapped();                         // 38
  virtual void SetAutoIncrMapped(int32_t value);               // 39
  virtual int32_t GetUnsignedMapped();                         // 40
  virtual void SetUnsignedMapped(int32_t value);               // 41
  virtual int32_t GetIndexOff();                               // 42
  virtual void SetIndexOff(int32_t value);                     // 43
  virtual void Serialize(CKRSerializer* serializer);           // 44
  virtual void UnSerialize(CKRSerializer* serializer, CKRClassFactory* factory);  // 45
  virtual void CopyFrom(CKRObjectInfo* other);                 // 46
  virtual CKRObjectInfo* Clone(int selectedOnly) = 0;          // 47
  virtual bool operator==(CKRObjectInfo& other) = 0;           // 48
  virtual bool operator!=(CKRObjectInfo& other) = 0;           // 49
  virtual int32_t GetOrderIndex();                             // 50
  virtual int GetDependencyFlag();                             // 51

  // The kind of the source column, read by the type mapping.
  DataTypes GetDataType() { return m_nDataType; }

 protected:
  // Applies the name-case mode to a type text (mode 3 acts as mode 0).
  KRString ApplyTypeCase(const KRString& text) const;

  KRString m_strID;
  KRString m_strSrcName;
  KRString m_strType;
  KRString m_strTypeMapped;
  KRString m_strTypeMappedString;
  int32_t m_nLength;
  int32_t m_nLengthMapped;
  int32_t m_nScale;
  int32_t m_nScaleMapped;
  DataTypes m_nDataType;
  int32_t m_nState;
  KRTypeErrors m_nCorrect;
  DBTypes m_nDbTypeSrcLast;
  DBTypes m_nDbTypeSrcCur;
  int32_t m_nAutoIncrMapped;
  int32_t m_nUnsignedMapped;
  int32_t m_nIndexOff;
  KRString m_strName;
  int32_t m_nSelected;
  int16_t m_nLowerCase;
  int32_t m_nReserved1;
  int32_t m_nReserved2;
};

namespace kr {
// The name in lower case with "_" before each inner word (MyName -> my_name).
KRMSSQL_API KRString NameWithWordSeparators(KRStringView name);
// A new GUID in registry form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
KRMSSQL_API KRString NewGuidText();
}  // namespace kr
