/*
 * Ties an ODBC handle's lifetime to its Handle object. A failed allocation throws odbc::Error
 * carrying the parent's diagnostic text when the parent has any, else a fixed message.
 */
#include "plugin/dal/odbc/odbc_handle.h"

#include "plugin/dal/odbc/odbc_diagnostics.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

// A connection's diagnostics sit on its environment, and any other handle's on its connection. It
// is called only with a non-null parent.
static SQLSMALLINT ParentType(SQLSMALLINT type)
{
    return type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type)
{
    SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (!SQL_SUCCEEDED(rc)) {
        std::string text = "could not allocate an ODBC handle";
        if (parent != SQL_NULL_HANDLE) {
            Diagnostics diagnostics = ReadDiagnostics(ParentType(type), parent);
            if (!diagnostics.text.empty())
                text = diagnostics.text;
        }
        handle_ = SQL_NULL_HANDLE;
        throw Error(ToResult(rc), text);
    }
}

Handle::~Handle()
{
    if (handle_ != SQL_NULL_HANDLE)
        SQLFreeHandle(type_, handle_);
}

}  // namespace odbc
