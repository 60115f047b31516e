/*
 * Gives the index base its out-of-line destructor, left at default.
 */
#include "catalog/KRIndex.h"

CKRIndex::~CKRIndex() = default;
