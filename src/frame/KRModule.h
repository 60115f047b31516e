#pragma once

#include <cstdint>

#include "frame/KRExport.h"
#include "frame/KRString.h"

// Name of the resource file that KRMSSQLInit looks for in its folder.
inline constexpr char16_t KRMSSQL_RESOURCE_FILE[] = u"KRCoreMSSQL_Res.txt";
// The library's own file name: the initial resource path, served by the
// built-in string table.
inline constexpr char16_t KRMSSQL_LIBRARY_FILE[] = u"libKRCoreMSSQL.so";

// Loads the resource file from folder (no trailing separator); an empty
// folder reloads from the last non-empty folder, or the built-in table on a
// fresh library. 1 when a string table is loaded afterwards, else 0.
KRMSSQL_C int32_t KRMSSQLInit(KRString folder);
// Unloads the string table; the resource path keeps its value.
KRMSSQL_C void KRMSSQLDestroy();
// Always empty.
KRMSSQL_C KRString KRMSSQLGetVer();

// Shows an error message to the user in place of a modal message box. The
// texts are valid for the duration of the call.
typedef void (*KRMSSQLMessageBoxHandler)(void* owner, const char16_t* caption, const char16_t* text,
                                         void* context);
// Installs the host's handler (null restores the default: standard error).
KRMSSQL_C void KRMSSQLSetMessageBoxHandler(KRMSSQLMessageBoxHandler handler, void* context);

namespace kr {

// The current resource path (for diagnostics and tests).
KRMSSQL_API KRString ResourcePath();

// Shows caption and text through the installed handler or on standard error.
KRMSSQL_API void ShowMessageBox(void* owner, KRStringView caption, KRStringView text);

// The current user's documents folder: $XDG_DOCUMENTS_DIR when it is an
// absolute path, else
// $HOME/Documents (the home folder from the password database when HOME is
// unset). Not created.
KRMSSQL_API std::string DocumentsFolder();

// Appends statement followed by CR LF CR LF as UTF-16LE to
// "<documents>/PlovexErrQuery/<name>.txt". Throws the KRString
// "Error create PlovexErrQuery folder." when the folder cannot be made; a
// file that cannot be opened or written is skipped silently.
KRMSSQL_API void SaveErrQueryFile(KRStringView name, KRStringView statement);

// name as a single file name inside the folder (see the .cpp for the rule).
KRMSSQL_API KRString SafeFileName(KRStringView name);

}  // namespace kr
