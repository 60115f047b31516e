#include "data/KRMSSQLFilterItemInfo.h"

#include "frame/KRFactory.h"
#include "frame/KRFormat.h"
#include "frame/KRSQLValue.h"
#include "model/KRFieldInfo.h"

namespace {

// Comparison of a condition number; an unknown number has no operator.
KRStringView ComparisonOperator(int32_t condition) {
  switch (condition) {
    case 0:
      return u"=";
    case 1:
      return u"!=";
    case 2:
      return u"<";
    case 3:
      return u"<=";
    case 4:
      return u">";
    case 5:
      return u">=";
    default:
      return u"";
  }
}

}  // namespace

KRString CKRMSSQLFilterItemInfo::BuildQuery() {
  KRString typeName = m_pFieldInfo != nullptr ? kr::ToUpper(m_pFieldInfo->GetSQLType()) : KRString();
  // The column sits between brackets in the template; only "]" needs doubling.
  KRString column = kr::EscapeIdentifier(m_strFieldID);
  if (m_Value.IsNull()) {
    KRStringView op = m_nCondition != 0 ? KRStringView(u" IS NOT ") : KRStringView(u" IS ");
    return KRFormat(u"([%s]%s%s)", column, op, u" NULL");
  }
  KRString literal = MakeSQLValue(m_Value, typeName);
  KRStringView op = ComparisonOperator(m_nCondition);
  if (typeName == u"TEXT" || typeName == u"NTEXT" || typeName == u"IMAGE") {
    // Long types cannot be compared directly.
    return KRFormat(u"(SUBSTRING([%s],1,8000)%s%s)", column, op, literal);
  }
  return KRFormat(u"([%s]%s%s)", column, op, literal);
}

CKRFilterItemInfo* CKRMSSQLFilterItemInfo::Clone() { return new CKRMSSQLFilterItemInfo(*this); }

KR_FACTORY_PAIR(GetDBFilterItemInfo, FreeDBFilterItemInfo, CKRFilterItemInfo, CKRMSSQLFilterItemInfo)
