#include "frame/KRMSSQLException.h"

// Replaced by the message box of the frame.
void CKRMSSQLException::DoMessageBox(void*) {}
