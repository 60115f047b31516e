#pragma once

#include <cstdint>

#include "frame/KRString.h"
#include "model/KRDataTypes.h"
#include "model/KRDateTime.h"

class CKRSerializer;

// The library's one value type: bytes (as a rule text) in a stated character
// set, a DataTypes tag, NULL when it holds no data. Its field order and widths
// are shared with the host.
class KRMSSQL_API CKRVariant {
 public:
  CKRVariant();
  // The number 0: text "0", DT_NUMBER, CS_ASCII.
  explicit CKRVariant(int zero);
  CKRVariant(const CKRVariant& other);
  CKRVariant& operator=(const CKRVariant& other);
  // Moving hands over every buffer (the converted copy too) and leaves the
  // source in the new state.
  CKRVariant(CKRVariant&& other) noexcept;
  CKRVariant& operator=(CKRVariant&& other) noexcept;
  ~CKRVariant();

  bool IsNull() const { return m_pData == nullptr; }
  uint32_t GetLength() const { return m_nLength; }
  DataTypes GetType() const { return static_cast<DataTypes>(m_nType); }
  CharSets GetCharSet() const { return m_nCharSet; }
  const unsigned char* GetData() const { return m_pData; }
  const unsigned char* GetData(uint32_t* length) const;
  const unsigned char* GetExtra(uint32_t* length) const;

  // The readers below are const so that const values (and equality) can use
  // them; they may still refresh the converted copy, and GetDouble turns
  // commas of the stored text into full stops, so a value stays confined to
  // one thread at a time. Out of memory raises kr::MemoryException.
  // The value as UTF-16 text (null for NULL); may refresh the converted copy.
  const char16_t* GetText() const;
  // The value's bytes in the requested set (terminated); may refresh the copy.
  const unsigned char* GetTextAs(CharSets charset) const;
  double GetDouble() const;
  float GetFloat() const;

  // Writers: each returns 1, or 0 when memory runs out.
  int SetText(const char16_t* text, DataTypes type);
  int SetText(const char* text, DataTypes type);
  int SetData(const unsigned char* data, uint32_t length, DataTypes type);
  int SetExtra(const unsigned char* data, uint32_t length);
  void SetType(DataTypes type) { m_nType = type; }
  void SetCharSet(CharSets charset);
  int SetDouble(double value);
  int SetFloat(float value);
  int SetInt(int value, DataTypes type);
  int SetDateTime(const KRDateTime& value);

  bool operator==(const CKRVariant& other) const;
  bool operator!=(const CKRVariant& other) const { return !(*this == other); }

  void Serialize(CKRSerializer* serializer);
  void UnSerialize(CKRSerializer* serializer);

 private:
  void Release();
  void ReleaseConverted() const;
  const unsigned char* ConvertTo(CharSets charset) const;
  int Store(const void* bytes, uint32_t length, DataTypes type, CharSets charset);

  unsigned char* m_pData;
  uint32_t m_nLength;
  CharSets m_nCharSet;
  mutable unsigned char* m_pConverted;
  mutable CharSets m_nConvertedCharSet;
  int32_t m_nType;
  unsigned char* m_pExtra;
  uint32_t m_nExtraLength;
};

namespace kr {
// The value's text, empty for no value or one without text.
KRMSSQL_API KRString VariantText(const CKRVariant* value);
}  // namespace kr
