#include "plugin/query/range_condition.h"

#include "plugin/dal/sql_statement.h"
#include "toolkit/query/time_bounds.h"

namespace {

// A bound as the database compares it: the first and the last instant of the value.
struct Bounds {
    std::string first;
    std::string last;
};

// Dates and date-times reach the database as their DICOM text.
Bounds ConvertTextValue(const std::string& text) { return {text, text}; }

// MariaDB reads a time text of four digits as MMSS, and a text comparison finds 0930 outside
// 093000-093059: a partial time is bound as the first and last instant it names, in a form both databases
// compare as times. Any other text stays as it is.
Bounds ConvertTimeValue(const std::string& text)
{
    Bounds bounds;
    if (!ReadTimeBounds(text, bounds.first, bounds.last))
        return ConvertTextValue(text);
    return bounds;
}

void BuildRangeCondition(SqlStatement& sql, const std::string& name, const char* value,
                         Bounds (*convert)(const std::string&))
{
    const std::string text = value ? value : "";
    const size_t dash = text.find('-');
    sql.Name(name);
    if (dash == std::string::npos) {
        const Bounds only = convert(text);
        if (only.first == only.last)
            sql.Sql(" = ").Text(only.first);
        else
            sql.Sql(" between ").Text(only.first).Sql(" and ").Text(only.last);
    } else if (dash == 0) {
        sql.Sql(" <= ").Text(convert(text.substr(1)).last);
    } else if (dash + 1 == text.size()) {
        sql.Sql(" >= ").Text(convert(text.substr(0, dash)).first);
    } else {
        sql.Sql(" between ").Text(convert(text.substr(0, dash)).first).Sql(" and ");
        sql.Text(convert(text.substr(dash + 1)).last);
    }
}

}  // namespace

void BuildDateRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, ConvertTextValue);
}

void BuildTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, ConvertTimeValue);
}

void BuildDateTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, ConvertTextValue);
}
