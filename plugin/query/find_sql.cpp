/*
 * Builds the SQL for a C-FIND level or a sequence sub-query. Worklist and scheduled-step queries
 * go to their own builders. Anything else selects from CFIND_<level>_VIEW, whose columns decide
 * which keys are selected, which become conditions and which are reported as unapplied. A
 * sub-query also filters on its parent column's id. The FindSql answer tells the caller whether a
 * view was found and whether anything was selected.
 */
#include "plugin/query/find_sql.h"

#include <vector>

#include "plugin/query/find_condition.h"
#include "plugin/query/key_text.h"
#include "plugin/query/study_modalities_condition.h"
#include "plugin/query/view_columns.h"
#include "plugin/query/worklist_sql.h"

namespace {

const char kWorklistSopClassUID[] = "1.2.840.10008.5.1.4.31";
const char kScheduledStepSequence[] = "ScheduledProcedureStepSequence";

// Rewinds the query as a side effect, leaving it at its first key.
bool HasKeys(IQueryDefinition* query)
{
    query->MoveFirst();
    return !query->IsEnd();
}

// The names the statement selects: every column but the parent's for a sub-query without keys, else
// the keys that are columns, spelled as the keys spell them, in key order.
std::vector<std::string> BuildSelectList(IQueryDefinition* query, const ColumnNameSet& columns,
                                         const char* parentColumn)
{
    std::vector<std::string> names;
    // A sub-query without keys returns the whole item: every column except the link to its parent,
    // compared with the set's own ColumnNameLess.
    if (parentColumn && !HasKeys(query)) {
        const ColumnNameLess less;
        for (const std::string& column : columns)
            if (less(column, parentColumn) || less(parentColumn, column))
                names.push_back(column);
        return names;
    }
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        // Keys that name no column are left out of the select; BuildViewSql marks them unapplied
        // when they carry a value.
        if (key && key->Name() && columns.count(key->Name()))
            names.push_back(key->Name());
    }
    return names;
}

FindSql BuildViewSql(DAL& dal, IValueFromatter& formatter, SqlStatement& sql, IQueryDefinition* query,
                     const std::string& level, bool& hasUnappliedKeys, const char* parentColumn, int parentId)
{
    const std::string view = MakeFindViewName(level);
    const ColumnNameSet columns = ReadViewColumns(dal, view);
    // An empty column set is taken as no view, and no SQL is written.
    if (columns.empty())
        return FindSql::NoView;

    const std::vector<std::string> names = BuildSelectList(query, columns, parentColumn);
    for (size_t i = 0; i < names.size(); ++i)
        sql.Sql(i == 0 ? "select " : ", ").Name(view).Sql(".").Name(names[i]);
    sql.Sql(" from ").Name(view);

    bool whereOpen = false;
    if (parentColumn) {
        // The parent filter opens the where clause, so key conditions that follow are joined with
        // " and ".
        sql.Sql(" where ").Name(parentColumn).Sql(" = ").Integer(parentId);
        whereOpen = true;
    }
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        if (!HasValue(key))
            continue;
        // A valued key that is no column of the view can't be filtered here; it is reported
        // through hasUnappliedKeys instead.
        if (!key->Name() || !columns.count(key->Name())) {
            hasUnappliedKeys = true;
            continue;
        }
        // A sequence or raw key has no comparison: it is selected, and adds no condition.
        if (!HasConditionForm(key->Type()))
            continue;
        sql.Sql(whereOpen ? " and " : " where ");
        whereOpen = true;
        // A study-modalities key gets its own condition in place of the plain text match.
        if (key->Type() == FieldString && IsStudyModalitiesKey(key->Name(), columns))
            AppendStudyModalitiesCondition(sql, dal.Dialect(), KeyText(key));
        else
            BuildCondition(sql, dal.Dialect(), formatter, key);
    }
    sql.Sql(";");
    // NothingSelected when no key is a column; the statement text is built anyway, but the caller
    // answers without running it.
    return names.empty() ? FindSql::NothingSelected : FindSql::Statement;
}

}  // namespace

// A sub-query passes its sequence name as the level, so the view is CFIND_<sequence>_VIEW.
std::string MakeFindViewName(const std::string& level) { return "CFIND_" + level + "_VIEW"; }

FindSql BuildFindSql(DAL& dal, IValueFromatter& formatter, SqlStatement& sql, const char* callingAE,
                     IQueryDefinition* query, const std::string& sopClassUID, const std::string& level,
                     bool& hasUnappliedKeys, const char* parentColumn, int parentId)
{
    const std::string caller = callingAE ? callingAE : "";
    // The worklist and scheduled-step builders always answer Statement and never set
    // hasUnappliedKeys.
    if (sopClassUID == kWorklistSopClassUID) {
        BuildWorklistSql(formatter, sql, caller, query, dal.IsMySqlFamily());
        return FindSql::Statement;
    }
    if (sopClassUID == kScheduledStepSequence) {
        // The scheduled-step builder takes the parent row's id but not the parent column.
        BuildSchedProcStepSql(formatter, sql, caller, query, parentId, dal.IsMySqlFamily());
        return FindSql::Statement;
    }
    return BuildViewSql(dal, formatter, sql, query, level, hasUnappliedKeys, parentColumn, parentId);
}
