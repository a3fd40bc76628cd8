#pragma once

#include <string>

#include "plugin/dal/sql_dialect.h"

class SqlStatement;

// An exact person-name key is compared with each form the name may be stored in (StoredNameForms):
// name in (...), as cheap as "=" by an index. On SQLite without regard to letter case, as its like
// compares names and the name columns of the other databases do. False, and nothing appended, for
// any other key: a pattern, an empty value, a key that is no person name.
bool AppendStoredNameForms(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value);
