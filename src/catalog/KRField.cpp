/*
 * Gives the abstract live column fallbacks that ignore attribute text entirely.
 */
#include "catalog/KRField.h"

CKRField::~CKRField() = default;

KRString CKRField::GetAttributeText() { return KRString(); }

int CKRField::SetAttributeText(KRString /*text*/) { return 1; }
