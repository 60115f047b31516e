#pragma once

#include <cstdint>

#include "frame/KRExport.h"
#include "frame/KRString.h"
#include "model/KRDataTypes.h"

// One type of a type map: a target type name ("SEPARATOR" for a row that
// divides groups in lists shown to the user) with its kind and sizes.
class KRMSSQL_API CKRFieldTypeEntry {
 public:
  CKRFieldTypeEntry(KRString name, DataTypes kind, int32_t sizeRank, int32_t defaultLength, int32_t minLength,
                    int32_t maxLength, int32_t identity, int32_t switch1, int32_t switch2)
      : m_strName(std::move(name)),
        m_nKind(kind),
        m_nSizeRank(sizeRank),
        m_nDefaultLength(defaultLength),
        m_nMinLength(minLength),
        m_nMaxLength(maxLength),
        m_nIdentity(identity),
        m_nSwitch1(switch1),
        m_nSwitch2(switch2) {}

  KRString GetName() const { return m_strName; }
  DataTypes GetKind() const { return m_nKind; }
  // Order of width inside a kind: a higher rank holds more.
  int32_t GetSizeRank() const { return m_nSizeRank; }
  // Default length or precision; -1 when the type has none.
  int32_t GetDefaultLength() const { return m_nDefaultLength; }
  int32_t GetMinLength() const { return m_nMinLength; }
  int32_t GetMaxLength() const { return m_nMaxLength; }
  // 1 when a column of the type can be an identity column.
  int32_t GetIdentity() const { return m_nIdentity; }
  int32_t GetSwitch1() const { return m_nSwitch1; }
  int32_t GetSwitch2() const { return m_nSwitch2; }
  bool IsSeparator() const { return m_strName == u"SEPARATOR"; }

 private:
  KRString m_strName;
  DataTypes m_nKind;
  int32_t m_nSizeRank;
  int32_t m_nDefaultLength;
  int32_t m_nMinLength;
  int32_t m_nMaxLength;
  int32_t m_nIdentity;
  int32_t m_nSwitch1;
  int32_t m_nSwitch2;
};
