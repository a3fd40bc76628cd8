#include "plugin/query/stored_name_forms.h"

#include <algorithm>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/dictionary_vr.h"

namespace {

// A name has five components at most: four "^" between them.
const size_t kMostCarets = 4;

}  // namespace

bool AppendStoredNameForms(SqlStatement& sql, const std::string& name, const std::string& value)
{
    const size_t carets = static_cast<size_t>(std::count(value.begin(), value.end(), '^'));
    if (value.empty() || value.back() == '^' || carets >= kMostCarets ||
        value.find_first_of("*?=\\") != std::string::npos || DictionaryVR(name) != EVR_PN)
        return false;
    sql.Name(name).Sql(" in (").Text(value);
    std::string form = value;
    for (size_t i = carets; i < kMostCarets; ++i)
        sql.Sql(", ").Text(form += '^');
    sql.Sql(")");
    return true;
}
