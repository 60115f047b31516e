// The cleaning of stored view definitions: any text (read as UTF-16 code
// units, the input's byte pairs) is cleaned without reading past its end,
// and the result is never longer than the definition.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "frame/KRString.h"
#include "views/KRViewDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t units = size / 2;
  // A buffer of exactly the text's length, so a read past it is caught.
  std::unique_ptr<char16_t[]> buffer(new char16_t[units == 0 ? 1 : units]);
  if (units > 0) std::memcpy(buffer.get(), data, units * 2);
  KRStringView definition(buffer.get(), units);

  KRString cleaned = kr::CleanViewDefinition(definition);
  FUZZ_CHECK(cleaned.size() <= definition.size());

  kr::ViewQuery split = kr::SplitViewQuery(definition);
  FUZZ_CHECK(split.select.size() <= definition.size());
  FUZZ_CHECK(kr::SplitViewQuery(cleaned).select.size() <= cleaned.size());

  // The named form, with a name taken from the start of the text.
  KRStringView name = definition.substr(0, definition.size() < 8 ? definition.size() : 8);
  KRString body = kr::ViewBodyOfNamedDefinition(definition, name);
  FUZZ_CHECK(body.size() <= definition.size());

  // The header's column names come from inside the text, and read back from
  // their written list as they are.
  const KRStringList columns = kr::ViewColumnList(definition);
  size_t total = 0;
  for (const KRString& c : columns) total += c.size();
  FUZZ_CHECK(total <= definition.size());
  FUZZ_CHECK(kr::ParseViewColumnListText(kr::ViewColumnListText(columns)) == columns);
  return 0;
}
