#pragma once

#include <string>
#include <vector>

#include "plugin/dal/sql_dialect.h"

class SqlStatement;

// The characters of a key's value that are wildcards: a C-FIND's "*" (any run) and "?" (any one
// character), or a C-MOVE's "*" alone.
enum class Wildcards { StarAndQuestionMark, StarOnly };

// Appends the comparison of a text key with its value, the value bound:
// - a UID key holding a list ("1.2.3\1.2.4") matches any of its UIDs: name in (...);
// - a value with wildcards, or any value when `alwaysPattern`, matches as a pattern in which every
//   other character stands for itself: name like ..., with an escape character when the value holds
//   one of like's own wildcards; on SQLite, whose like ignores case, keys other than person names
//   use glob, which doesn't;
// - any other value: name = ....
void AppendTextMatch(SqlStatement& sql, SqlDialect dialect, const std::string& name, const std::string& value,
                     Wildcards wildcards, bool alwaysPattern);

// Appends " = " and the text for one text, " in (...)" with each text for several: the comparison
// with any of them, bound.
void AppendOneOf(SqlStatement& sql, const std::vector<std::string>& texts);

// The like pattern of a value in which only the wildcards are wildcards: like's own wildcards, "[" and
// the escape character stand for themselves behind "!", to be matched with escape '!'.
std::string EscapedLikePattern(const std::string& value, Wildcards wildcards);
