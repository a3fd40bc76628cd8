#pragma once

#include <cstdint>
#include <string>

#include <sql.h>

// The result codes the database layer answers with: the codes its callers test and its log lines print.
namespace odbc {

typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT DB_S_ENDOFROWSET = 0x00040EC6;
// A success with remarks (a value cut to its field, for instance): a warning.
constexpr HRESULT DB_S_ERRORSOCCURRED = 0x00040EDA;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline bool Failed(HRESULT code) { return code < 0; }

// The layer's code for what an ODBC call answered.
HRESULT ToResult(SQLRETURN rc);

// The text the layer knows for a code of its own, else "Unknown error 0x%08lX".
std::string FormatHResult(HRESULT code);

}  // namespace odbc
