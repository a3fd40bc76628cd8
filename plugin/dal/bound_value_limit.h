#pragma once

#include <cstddef>

#include "plugin/dal/sql_dialect.h"
#include "plugin/dal/sql_statement.h"

// The most values one statement of the dialect's server can bind (MariaDB 65,535; SQL Server 2,100).
size_t MaxBoundValues(SqlDialect dialect);
// Throws ResourceShortage, naming both counts, when the statement holds more values than `limit`
// (a UID list longer than one statement can carry): refused before it is sent, never half answered.
void CheckBoundValues(const SqlStatement& sql, size_t limit);
