/*
 * Builds statement text and its bound values side by side: every binding appends a "?" to the text
 * and one value to the list, so the n-th "?" stands for the n-th value. Names and fixed text go
 * into the text itself, and Shown feeds only the display form. Display walks the text once,
 * writing each "?" as its value's literal, then adds the display-only tail.
 */
#include "plugin/dal/sql_statement.h"

#include <cstdio>
#include <stdexcept>

SqlValue SqlValue::OfText(std::string value)
{
    SqlValue v;
    v.kind = Kind::Text;
    v.text = std::move(value);
    return v;
}

SqlValue SqlValue::OfInteger(int64_t value)
{
    SqlValue v;
    v.kind = Kind::Integer;
    v.integer = value;
    return v;
}

SqlValue SqlValue::OfReal(double value)
{
    SqlValue v;
    v.kind = Kind::Real;
    v.real = value;
    return v;
}

SqlValue SqlValue::OfOutput(std::string shown)
{
    SqlValue v;
    v.kind = Kind::Output;
    v.shown = std::move(shown);
    return v;
}

// An empty text shows as (null), as Quoted binds it; otherwise each quote is doubled, so it's
// becomes 'it''s'.
std::string SqlQuote(const std::string& text)
{
    if (text.empty())
        return "(null)";
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

bool IsSqlName(const std::string& name)
{
    if (name.empty())
        return false;
    // Only ASCII letters, digits and underscore pass; any byte above 127 fails.
    for (unsigned char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

SqlStatement& SqlStatement::Sql(const std::string& text)
{
    text_ += text;
    return *this;
}

SqlStatement& SqlStatement::Bind(SqlValue value)
{
    // Placeholder and value are added together; Display depends on this pairing.
    text_ += '?';
    values_.push_back(std::move(value));
    return *this;
}

SqlStatement& SqlStatement::Quoted(const std::string& value)
{
    // Empty text binds NULL here, where Text would bind ''.
    return Bind(value.empty() ? SqlValue::Null() : SqlValue::OfText(value));
}

SqlStatement& SqlStatement::Text(const std::string& value) { return Bind(SqlValue::OfText(value)); }
SqlStatement& SqlStatement::Integer(int64_t value) { return Bind(SqlValue::OfInteger(value)); }
SqlStatement& SqlStatement::Real(double value) { return Bind(SqlValue::OfReal(value)); }
SqlStatement& SqlStatement::Null() { return Bind(SqlValue::Null()); }
SqlStatement& SqlStatement::Output(const std::string& shown) { return Bind(SqlValue::OfOutput(shown)); }

SqlStatement& SqlStatement::Shown(const std::string& text)
{
    shownTail_ += text;
    return *this;
}

SqlStatement& SqlStatement::Value(SqlValue value, std::string literal)
{
    // The value is still bound as given; only its display literal changes.
    value.shown = std::move(literal);
    return Bind(std::move(value));
}

SqlStatement& SqlStatement::Name(const std::string& name)
{
    if (!IsSqlName(name))
        throw std::invalid_argument("not a name: " + name);
    text_ += name;
    return *this;
}

// A given literal wins; an empty Text value shows as '' rather than SqlQuote's (null), since it
// was bound as text.
static std::string Literal(const SqlValue& value)
{
    if (!value.shown.empty())
        return value.shown;
    switch (value.kind) {
    case SqlValue::Kind::Null:
    case SqlValue::Kind::Output:
        return "(null)";
    case SqlValue::Kind::Text:
        return value.text.empty() ? "''" : SqlQuote(value.text);
    case SqlValue::Kind::Integer:
        return std::to_string(value.integer);
    case SqlValue::Kind::Real: {
        char buffer[32];
        // %g keeps six significant digits, so 3.14159265 shows as 3.14159 while the bound value
        // keeps full precision.
        std::snprintf(buffer, sizeof buffer, "%g", value.real);
        return buffer;
    }
    }
    return "";
}

std::string SqlStatement::Display() const
{
    std::string shown;
    size_t next = 0;
    // Placeholders are the only "?" the text holds: fixed texts never carry one.
    for (char c : text_) {
        if (c == '?' && next < values_.size())
            shown += Literal(values_[next++]);
        else
            shown += c;
    }
    return shown + shownTail_;
}
