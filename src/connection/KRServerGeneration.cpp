#include "connection/KRServerGeneration.h"

namespace kr {

bool IsAzureEngineEdition(int64_t engineEdition) { return engineEdition == 5 || engineEdition == 8; }

int32_t ServerGeneration(KRStringView productVersion, int64_t engineEdition) {
  if (IsAzureEngineEdition(engineEdition)) return kNewestServerGeneration;
  const KRString text = Trim(productVersion);
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
  if (digits == 0 || digits > 4 || (digits < text.size() && text[digits] != u'.')) return 0;
  const int64_t major = LeadingInt(text);
  static constexpr int32_t kYears[] = {2000, 2005, 2008, 2012, 2014, 2016, 2017, 2019, 2022};  // majors 8 to 16
  if (major < 8) return 0;
  if (major > 16) return kNewestServerGeneration;
  return kYears[major - 8];
}

}  // namespace kr
