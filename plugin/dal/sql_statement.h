#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A value that travels to the database as a bound parameter, never inside the statement text.
struct SqlValue {
    // Output: an OUT parameter of a procedure call; its value comes back as the call's first result.
    enum class Kind { Null, Text, Integer, Real, Output };
    Kind kind = Kind::Null;
    std::string text;
    int64_t integer = 0;
    double real = 0.0;
    std::string shown;  // the literal of the display form; empty: the value's own

    static SqlValue Null() { return {}; }
    static SqlValue OfText(std::string value);
    static SqlValue OfInteger(int64_t value);
    static SqlValue OfReal(double value);
    static SqlValue OfOutput(std::string shown);
};

// The one place where a value becomes SQL. The statement text keeps "?" where a value stands and the
// values go to the back end as parameters; Display() writes them in as literals: the statement as "SQL: "
// log lines show it.
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(const char* text) : text_(text) {}
    SqlStatement(std::string text) : text_(std::move(text)) {}

    // Fixed statement text; never anything that came from outside.
    SqlStatement& Sql(const std::string& text);
    // A text value that may be absent: an empty text is NULL, as the tables hold an absent value.
    SqlStatement& Quoted(const std::string& value);
    // A text value that stays text even when empty.
    SqlStatement& Text(const std::string& value);
    SqlStatement& Integer(int64_t value);
    SqlStatement& Real(double value);
    SqlStatement& Null();
    // A bound value that the display form writes as `literal` (a number in its statement's own format).
    SqlStatement& Value(SqlValue value, std::string literal);
    // An OUT parameter of a procedure call, shown as `shown` (e.g. the session variable it stands for).
    SqlStatement& Output(const std::string& shown);
    // Text of the display form only: where the call itself returns what a statement of its own would
    // read (a procedure's outputs), the log line shows that statement too.
    SqlStatement& Shown(const std::string& text);
    // A table, view or column name; throws std::invalid_argument unless it is [A-Za-z0-9_]+.
    SqlStatement& Name(const std::string& name);

    const std::string& Text() const { return text_; }
    const std::vector<SqlValue>& Values() const { return values_; }
    std::string Display() const;
    bool empty() const { return text_.empty(); }

private:
    SqlStatement& Bind(SqlValue value);

    std::string text_;
    std::vector<SqlValue> values_;
    std::string shownTail_;
};

// The SQL literal of a text: every single quote doubled, between quotes; an empty text is (null).
std::string SqlQuote(const std::string& text);
// True for names that may stand in a statement: one or more of [A-Za-z0-9_].
bool IsSqlName(const std::string& name);
