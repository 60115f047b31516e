#pragma once

#include <memory>
#include <vector>

#include "frame/KRFormat.h"
#include "model/KRClassFactory.h"
#include "model/KRSectionGuard.h"
#include "model/KRSerializer.h"

namespace kr {

// Reads a list section: one child per sub-section, whatever its name, each
// made by make(). A missing section leaves the list as it is.
template <typename T, typename Make>
void ReadListSection(CKRSerializer* serializer, CKRClassFactory* factory, const char16_t* section,
                     std::vector<T*>& list, Make make) {
  if (serializer->SectionExists(section) == 0) return;
  OpenedSection listSection(serializer, section, 0);
  const KRStringList* names = serializer->GetSectionNames();
  KRStringList copy = names != nullptr ? *names : KRStringList();
  for (const KRString& name : copy) {
    // Owned here until it is in the list, so a failed read loses nothing.
    std::unique_ptr<T> child(make());
    if (child == nullptr) continue;  // the host's factory knows no such class
    {
      // Closed also when the child's read throws.
      OpenedSection childSection(serializer, name, 0);
      child->UnSerialize(serializer, factory);
    }
    list.push_back(child.release());
  }
}

// Writes a list section afresh (sub-sections named by pattern, numbered from
// 1), so that elements of an older save that the list no longer has do not
// come back on reading.
template <typename T>
void WriteListSection(CKRSerializer* serializer, const char16_t* section, const char16_t* pattern,
                      const std::vector<T*>& list) {
  if (serializer->SectionExists(section) != 0) serializer->DeleteSection(section);
  serializer->OpenSection(section, 1);
  int number = 1;
  for (T* child : list) {
    serializer->OpenSection(KRFormat(pattern, number++), 1);
    child->Serialize(serializer);
    serializer->CloseSection();
  }
  serializer->CloseSection();
}

}  // namespace kr
