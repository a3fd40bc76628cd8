#include "plugin/query/text_match.h"

#include <vector>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/dictionary_vr.h"
#include "toolkit/values/value_list.h"

namespace {

// The escape character of like patterns: rare in DICOM texts, and no escape of the string literal in
// any dialect (a backslash is one on MariaDB unless told otherwise).
const char kEscape = '!';

bool IsWildcard(char c, Wildcards wildcards)
{
    return c == '*' || (c == '?' && wildcards == Wildcards::StarAndQuestionMark);
}

// Characters that like would read as more than themselves: its own wildcards, SQL Server's "[", and
// the backslash that MariaDB takes as like's escape when none is named.
bool NeedsEscape(const std::string& value)
{
    return value.find_first_of("%_[\\") != std::string::npos;
}

std::string LikePattern(const std::string& value, Wildcards wildcards, bool escaped)
{
    std::string pattern;
    for (char c : value) {
        if (IsWildcard(c, wildcards))
            pattern += c == '*' ? '%' : '_';
        else if (escaped && (c == '%' || c == '_' || c == '[' || c == kEscape))
            pattern.append(1, kEscape).append(1, c);
        else
            pattern += c;
    }
    return pattern;
}

// glob's own wildcards are DICOM's; a "[" opens a set, "[[]" is one "[".
std::string GlobPattern(const std::string& value, Wildcards wildcards)
{
    std::string pattern;
    for (char c : value) {
        if (IsWildcard(c, wildcards))
            pattern += c;
        else if (c == '[' || c == '*' || c == '?')
            pattern.append("[").append(1, c).append("]");
        else
            pattern += c;
    }
    return pattern;
}

bool HasWildcard(const std::string& value, Wildcards wildcards)
{
    for (char c : value)
        if (IsWildcard(c, wildcards))
            return true;
    return false;
}

}  // namespace

void AppendOneOf(SqlStatement& sql, const std::vector<std::string>& texts)
{
    if (texts.size() == 1) {
        sql.Sql(" = ").Text(texts.front());
        return;
    }
    sql.Sql(" in (");
    for (size_t i = 0; i < texts.size(); ++i)
        sql.Sql(i ? ", " : "").Text(texts[i]);
    sql.Sql(")");
}

std::string EscapedLikePattern(const std::string& value, Wildcards wildcards)
{
    return LikePattern(value, wildcards, true);
}

void AppendTextMatch(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value,
                     Wildcards wildcards, bool alwaysPattern)
{
    if (value.find('\\') != std::string::npos && DictionaryVR(name) == EVR_UI) {
        const std::vector<std::string> uids = ListValues(value, EmptyValues::Dropped);
        if (uids.size() > 1) {
            AppendOneOf(sql.Name(name), uids);
            return;
        }
        if (uids.size() == 1)
            return AppendTextMatch(sql, dialect, name, uids[0], wildcards, alwaysPattern);
    }
    if (!alwaysPattern && !HasWildcard(value, wildcards)) {
        sql.Name(name).Sql(" = ").Text(value);
        return;
    }
    if (dialect == SqlDialect::SQLite && DictionaryVR(name) != EVR_PN) {
        sql.Name(name).Sql(" glob ").Text(GlobPattern(value, wildcards));
        return;
    }
    const bool escaped = NeedsEscape(value);
    sql.Name(name).Sql(" like ").Text(LikePattern(value, wildcards, escaped));
    if (escaped)
        sql.Sql(" escape '!'");
}
