/*
 * Maps each SQL dialect to its server's bound-parameter ceiling, and refuses with ResourceShortage
 * any statement whose values outnumber a given limit.
 */
#include "plugin/dal/bound_value_limit.h"

#include <string>

#include "plugin/dal/resource_shortage.h"

size_t MaxBoundValues(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::SqlServer:
        return 2100;
    case SqlDialect::MySql:
        return 65535;
    case SqlDialect::SQLite:
        break;
    }
    // SQLite, and any dialect value the switch doesn't name, falls through to 32766.
    return 32766;
}

void CheckBoundValues(const SqlStatement& sql, size_t limit)
{
    const size_t count = sql.Values().size();
    if (count > limit)
        throw ResourceShortage("Too many values for one statement: " + std::to_string(count) + " (at most " +
                               std::to_string(limit) + ")");
}
