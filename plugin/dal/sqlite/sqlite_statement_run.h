#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/dal/sql_statement.h"

// Runs every statement of the text in order, each with its share of the bound values, and hands each
// row to `onRow`. Answers SQLITE_OK or the code of the first failure; rows delivered before a failure
// have been handed on. The caller holds the connection's lock.
int RunSqlStatement(sqlite3* db, const SqlStatement& sql, const std::function<void(sqlite3_stmt*)>& onRow);

// The values of the statement's current row in column order, NULL as the empty text.
std::vector<std::string> RowTexts(sqlite3_stmt* statement);
