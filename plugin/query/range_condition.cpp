#include "plugin/query/range_condition.h"

#include "plugin/dal/sql_statement.h"
#include "toolkit/values/range_key.h"

namespace {

// A bound as the database compares it: the first and the last instant of the value.
struct Bounds {
    std::string first;
    std::string last;
};

// MariaDB reads a time text of four digits as MMSS, and a text comparison finds 0930 outside
// 093000-093059: each end is bound as the first or last instant it names, in a form both databases
// compare as dates and times. A text that doesn't read (the server refuses those) stays as it is.
Bounds Convert(const std::string& text, RangeVR vr)
{
    Bounds bounds;
    if (!ReadValueBounds(text, vr, bounds.first, bounds.last))
        bounds.first = bounds.last = text;
    return bounds;
}

void BuildRangeCondition(SqlStatement& sql, const std::string& name, const char* value, RangeVR vr)
{
    const std::string text = value ? value : "";
    std::string low, high;
    sql.Name(name);
    if (!SplitRange(text, vr, low, high)) {
        const Bounds only = Convert(text, vr);
        if (only.first == only.last)
            sql.Sql(" = ").Text(only.first);
        else
            sql.Sql(" between ").Text(only.first).Sql(" and ").Text(only.last);
    } else if (low.empty()) {
        sql.Sql(" <= ").Text(Convert(high, vr).last);
    } else if (high.empty()) {
        sql.Sql(" >= ").Text(Convert(low, vr).first);
    } else {
        sql.Sql(" between ").Text(Convert(low, vr).first).Sql(" and ").Text(Convert(high, vr).last);
    }
}

}  // namespace

void BuildDateRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, RangeVR::Date);
}

void BuildTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, RangeVR::Time);
}

void BuildDateTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value)
{
    BuildRangeCondition(sql, name, value, RangeVR::DateTime);
}
