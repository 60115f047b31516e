/*
 * Gives the foreign key base its out-of-line destructor, left at default.
 */
#include "catalog/KRForeignKey.h"

CKRForeignKey::~CKRForeignKey() = default;
