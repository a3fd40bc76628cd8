#pragma once

#include <string>

class SqlStatement;

// The condition of a date, time or date-time key, read as ReadRangeKey reads it: a lower and
// an upper bound ("a-b" between, "a-" at least, "-b" at most, no "-" equal). The bounds are bound as
// texts, without wildcards. A time names the instants from its first to its last: "0800-1200" runs from
// 08:00:00 to 12:00:59.999999, and "0930" alone is the whole minute.
void BuildDateRangeCondition(SqlStatement& sql, const std::string& name, const char* value);
void BuildTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value);
void BuildDateTimeRangeCondition(SqlStatement& sql, const std::string& name, const char* value);
