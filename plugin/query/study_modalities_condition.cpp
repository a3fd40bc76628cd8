/*
 * Turns a ModalitiesInStudy key into a subquery on the series view. A study matches when any
 * listed modality, wildcards included, matches one of its series. Values made only of stars, or an
 * empty list, reduce the condition to one that restricts nothing.
 */
#include "plugin/query/study_modalities_condition.h"

#include <algorithm>
#include <vector>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/text_match.h"
#include "toolkit/values/value_list.h"

namespace {

const char kKeyword[] = "ModalitiesInStudy";
const char kStudyColumn[] = "StudyInstanceUID";

// True for values such as "*" or "***", which match any modality.
bool IsUniversal(const std::string& modality) { return modality.find_first_not_of('*') == std::string::npos; }

}  // namespace

bool IsStudyModalitiesKey(const char* name, const ColumnNameSet& viewColumns)
{
    const ColumnNameLess less;
    // Neither name sorts before the other, so they are equal under the ordering the column set
    // itself uses.
    return name && !less(name, kKeyword) && !less(kKeyword, name) && viewColumns.count(kStudyColumn);
}

void AppendStudyModalitiesCondition(SqlStatement& sql, SqlDialect dialect, const std::string& value)
{
    const std::vector<std::string> modalities = ListValues(value, EmptyValues::Dropped);
    // Nothing but separators wants nothing in particular either.
    if (modalities.empty() || std::any_of(modalities.begin(), modalities.end(), IsUniversal)) {
        // "1 = 1" keeps the surrounding where clause well formed while filtering nothing.
        sql.Sql("1 = 1");
        return;
    }
    sql.Sql(kStudyColumn).Sql(" in (select StudyInstanceUID from CFIND_SERIES_VIEW where (");
    for (size_t i = 0; i < modalities.size(); ++i) {
        // Each value after the first is joined with "or", so one matching series is enough.
        sql.Sql(i ? " or " : "");
        AppendTextMatch(sql, dialect, "Modality", modalities[i], Wildcards::StarAndQuestionMark, false);
    }
    sql.Sql("))");
}
