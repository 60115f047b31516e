#pragma once

#include "frame/KRString.h"
#include "model/KRSerializer.h"

namespace kr {

// Opens a sub-section of the serializer's current section and closes it when
// the scope ends, also when a read inside throws, so that a failed read never
// leaves the serializer in a child's section.
class OpenedSection {
 public:
  OpenedSection(CKRSerializer* serializer, const KRString& name, int32_t create) : m_pSerializer(serializer) {
    m_pSerializer->OpenSection(name, create);
  }
  ~OpenedSection() {
    try {
      m_pSerializer->CloseSection();
    } catch (...) {
      // A destructor may be running for an exception already: never a second one.
    }
  }
  OpenedSection(const OpenedSection&) = delete;
  OpenedSection& operator=(const OpenedSection&) = delete;

 private:
  CKRSerializer* m_pSerializer;
};

}  // namespace kr
