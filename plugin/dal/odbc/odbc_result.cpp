/*
 * Maps ODBC return codes onto the layer's codes and formats codes for logs. Every return other
 * than success, success with info or no data becomes E_FAIL, which prints as "Unknown error
 * 0x80004005".
 */
#include "plugin/dal/odbc/odbc_result.h"

#include <cstdio>

#include <sqlext.h>

namespace odbc {

HRESULT ToResult(SQLRETURN rc)
{
    switch (rc) {
    case SQL_SUCCESS:
        return S_OK;
    case SQL_SUCCESS_WITH_INFO:
        return DB_S_ERRORSOCCURRED;
    case SQL_NO_DATA:
        return DB_S_ENDOFROWSET;
    default:
        return E_FAIL;
    }
}

std::string FormatHResult(HRESULT code)
{
    if (code == DB_S_ENDOFROWSET)
        return "Start or end of rowset was reached";
    char text[40];
    std::snprintf(text, sizeof text, "Unknown error 0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(code)));
    return text;
}

}  // namespace odbc
