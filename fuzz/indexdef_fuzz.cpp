// Index definition texts as the server words them, e.g. ("a", "b"): whatever
// the text, reading it appends only non-empty, trimmed column names without
// double quotes, each made of characters of the text, and never reads past it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "catalog/KRMSSQLIndexInfo.h"
#include "frame/KRString.h"

namespace {

// The text without its double quotes: every name must be found in it.
KRString WithoutQuotes(const KRString& text) {
  KRString out;
  for (char16_t c : text)
    if (c != u'"') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how the rest is read: UTF-8, or raw UTF-16 units
  // (any code unit, unpaired surrogates included).
  KRString text;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    text = kr::FromUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  const KRString original = text;
  CKRMSSQLIndexInfo index;
  index.ParseIndexInfo(text);
  FUZZ_CHECK(text == original);  // the text is only read

  const KRString plain = WithoutQuotes(original);
  size_t commas = 0;
  for (char16_t c : original)
    if (c == u',') ++commas;
  FUZZ_CHECK(static_cast<size_t>(index.GetIndexFieldCount()) <= commas + 1);
  for (CKRIndexFieldInfo* entry : index.GetIndexFields()) {
    const KRString name = entry->GetFieldName();
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name == kr::Trim(name));
    FUZZ_CHECK(name.find(u'"') == KRString::npos);
    FUZZ_CHECK(plain.find(name) != KRString::npos);
  }
  // The column list of entries without a table writes each name in brackets.
  const KRString list = index.CreateListFields();
  FUZZ_CHECK(index.GetIndexFieldCount() == 0 || (!list.empty() && list.front() == u'['));
  return 0;
}
