#include "plugin/query/range_condition.h"

#include "plugin/dal/sql_statement.h"

namespace {

// Dates, times and date-times reach the database as their DICOM text: the bounds are not converted.
void BuildRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    const std::string text = value ? value : "";
    const size_t dash = text.find('-');
    sql.Name(name);
    if (dash == std::string::npos) {
        sql.Sql(" = ").Text(text);
    } else if (dash == 0) {
        sql.Sql(" <= ").Text(text.substr(1));
    } else if (dash + 1 == text.size()) {
        sql.Sql(" >= ").Text(text.substr(0, dash));
    } else {
        sql.Sql(" between ").Text(text.substr(0, dash)).Sql(" and ").Text(text.substr(dash + 1));
    }
}

}  // namespace

void BuildDateRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value);
}

void BuildTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value);
}

void BuildDateTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value);
}
