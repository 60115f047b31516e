// Default normalisation of columns: a default read from the server becomes a
// value (written later as a literal) or an expression written unquoted into
// DDL. An expression must never be able to reach beyond its DEFAULT clause.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "frame/KRString.h"
#include "types/KRMSSQLTypeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const DataTypes kinds[] = {DT_UNDEFINED, DT_BINARY, DT_STRING, DT_NUMBER, DT_BOOLEAN, DT_DATETIME};
  DataTypes kind = kinds[data[0] % 6];
  int32_t length = static_cast<int32_t>(data[1] % 16) - 1;  // -1, 0 and small lengths
  KRString text = kr::FromUtf8(std::string(reinterpret_cast<const char*>(data + 2), size - 2));

  kr::NormalisedDefault d = kr::NormaliseMSSQLDefault(text, kind, length);
  if (d.kind == kr::NormalisedDefault::Expression)
    FUZZ_CHECK(kr::IsSQLDefaultExpression(d.text) || kr::IsSQLCompoundExpression(d.text));
  if (d.kind == kr::NormalisedDefault::Value && kind == DT_STRING && length > 0)
    FUZZ_CHECK(d.text.size() <= static_cast<size_t>(length));
  // A number default is a number; a date default is a date the reader reads.
  if (d.kind == kr::NormalisedDefault::Value && (kind == DT_NUMBER || kind == DT_BOOLEAN))
    FUZZ_CHECK(kr::IsSQLNumberText(d.text));
  if (d.kind == kr::NormalisedDefault::Value && kind == DT_DATETIME)
    FUZZ_CHECK(kr::ParseDefaultDateTime(d.text).has_value());

  // The helpers on their own.
  KRString stripped = kr::StripDefaultParentheses(text);
  FUZZ_CHECK(stripped.size() <= text.size());
  FUZZ_CHECK(kr::StripDefaultParentheses(stripped) == stripped);
  if (auto value = kr::UnquoteSQLLiteral(text)) FUZZ_CHECK(value->size() < text.size());
  (void)kr::ParseDefaultDateTime(text);
  (void)kr::IsSQLNumberText(text);
  return 0;
}
