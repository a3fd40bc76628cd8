/*
 * Appends an exact person-name comparison against every stored form of the name. It declines any
 * other key, appending nothing, so the caller can fall back to its own match.
 */
#include "plugin/query/stored_name_forms.h"

#include "plugin/dal/sql_statement.h"
#include "plugin/query/dictionary_vr.h"
#include "plugin/query/text_match.h"
#include "toolkit/values/person_name.h"

bool AppendStoredNameForms(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value)
{
    // Either wildcard makes the value a pattern rather than an exact name.
    if (value.empty() || value.find_first_of("*?") != std::string::npos || DictionaryVR(name) != EVR_PN)
        return false;
    sql.Name(name);
    // The ASCII letters, as like ignores them there.
    if (dialect == SqlDialect::SQLite)
        sql.Sql(" collate nocase");
    AppendOneOf(sql, StoredNameForms(value));
    return true;
}
