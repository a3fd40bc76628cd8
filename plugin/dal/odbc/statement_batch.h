#pragma once

#include <vector>

#include "plugin/dal/sql_statement.h"

// The statements of a batch ("a; b; c"), each with the values of its own placeholders, for servers
// that take one statement per execution. Separators inside quotes, backticks or brackets don't count;
// empty statements are dropped.
std::vector<SqlStatement> SplitBatch(const SqlStatement& batch);

namespace odbc {
class Statement;
}

// Runs the batch on the statement: whole, or on servers that take one statement per execution, its
// statements in turn on the same connection, standing on the result of the last.
void ExecuteBatch(odbc::Statement& statement, const SqlStatement& batch, bool oneStatementPerExecution);
