/*
 * Writes an equality on a person-name column that compares names in their normalised form;
 * wildcard, empty and non-PN keys are declined.
 */
#include "plugin/query/exact_name_condition.h"

#include "plugin/dal/sql_statement.h"
#include "plugin/query/dictionary_vr.h"
#include "toolkit/values/person_name.h"

bool AppendExactName(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value)
{
    if (value.empty() || value.find_first_of("*?") != std::string::npos || DictionaryVR(name) != EVR_PN)
        return false;
    // Trailing empty components are dropped, so "Doe^John^^" is looked up as "Doe^John".
    const std::string key = WithoutTrailingEmptyComponents(value);
    if (dialect == SqlDialect::SQLite) {
        // The ASCII letters, as like ignores them there.
        sql.Sql("person_name_key(").Name(name).Sql(") = ").Text(key).Sql(" collate nocase");
        return true;
    }
    sql.Name(name).Sql(" = ").Text(key);
    return true;
}
