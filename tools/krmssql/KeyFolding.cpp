#include "KeyFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>

namespace krtool {

std::string FoldedKeyText(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // Trailing blanks count in no collation of the server.
  int32_t end = text.length();
  while (end > 0 && text.charAt(end - 1) == u' ') --end;
  text.truncate(end);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = composed;
  }
  // Full folding: one character may fold to several (ß to ss).
  text.foldCase(U_FOLD_CASE_DEFAULT);
  status = U_ZERO_ERROR;
  if (nfc != nullptr) {
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = composed;
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace krtool
