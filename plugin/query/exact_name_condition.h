#pragma once

#include <string>

#include "plugin/dal/sql_dialect.h"

class SqlStatement;

// An exact person-name key finds the names that are the same name by the rule for names
// (WithoutTrailingEmptyComponents), without regard to letter case. The MariaDB views answer names in
// that form already (the unique key's column), so "=" there finds them by an index; SQLite compares
// each name through the plug-in's function person_name_key, the same rule. False, and nothing
// appended, for any other key: a pattern, an empty value, a key that is no person name.
bool AppendExactName(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value);
