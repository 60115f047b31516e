#pragma once

#include <cstdint>

#include "frame/KRString.h"

// The host's settings store: a tree of named sections holding keyed whole
// numbers and texts, one section current at a time. The library only calls
// it; the operations marked "not called" exist for the host's own use.
class CKRSerializer {
 public:
  virtual ~CKRSerializer() = default;  // not called by the library
  // Names of the current section's sub-sections in creation order; owned by
  // the serializer, valid until that section is closed.
  virtual const KRStringList* GetSectionNames() = 0;
  virtual int32_t GetSectionCount() = 0;  // not called
  virtual int32_t SectionExists(KRString name) = 0;
  virtual KRString GetCurrentSectionName() = 0;  // not called
  virtual void OpenSection(KRString name, int32_t create) = 0;
  virtual void CloseSection() = 0;
  virtual void DeleteSection(KRString name) = 0;
  virtual int32_t KeyExists(KRString key) = 0;  // not called
  virtual int32_t ReadInt(KRString key, int32_t defaultValue) = 0;
  virtual KRString ReadString(KRString key, KRString defaultValue, int32_t secure) = 0;
  virtual void WriteInt(KRString key, int32_t value) = 0;
  virtual void WriteString(KRString key, KRString value, int32_t secure) = 0;
};
