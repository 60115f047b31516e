/*
 * Joins statements into one transactional batch: blank ones are skipped, and a semicolon is added
 * only where it is missing.
 */
#include "catalog/KRTransactions.h"

namespace kr {

KRString InOneTransaction(const std::vector<KRString>& statements) {
  KRString batch = u"SET XACT_ABORT ON; BEGIN TRAN; ";
  for (const KRString& statement : statements) {
    const KRString text = Trim(statement);
    if (text.empty()) continue;
    batch += text;
    if (text.back() != u';') batch += u';';
    batch += u' ';
  }
  return batch + u"COMMIT TRAN;";
}

}  // namespace kr
