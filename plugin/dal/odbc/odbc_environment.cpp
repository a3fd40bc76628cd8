/*
 * Allocates the ODBC environment handle and sets version 3 behaviour on it before any connection
 * handle is made under it.
 */
#include "plugin/dal/odbc/odbc_environment.h"

#include <sqlext.h>

#include "plugin/dal/odbc/odbc_diagnostics.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

Environment::Environment() : handle_(SQL_HANDLE_ENV, SQL_NULL_HANDLE)
{
    SQLRETURN rc = SQLSetEnvAttr(handle_.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // If this throws, the already built handle_ member is freed as the exception leaves.
    if (!SQL_SUCCEEDED(rc))
        throw Error(ToResult(rc), ReadDiagnostics(SQL_HANDLE_ENV, handle_.Get()).text);
}

}  // namespace odbc
