/*
 * Splits the SQL text into its statements with sqlite3_prepare_v2 and runs them in order. It binds
 * each statement's parameters from one shared run of values, taken front to back, and steps the
 * statement to its end, passing every row to the callback. RowTexts turns such a row into strings.
 * Each prepared statement is finalized when its owning pointer goes out of scope, also on an early
 * return.
 */
#include "plugin/dal/sqlite/sqlite_statement_run.h"

#include <memory>

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
typedef std::unique_ptr<sqlite3_stmt, StatementFinalizer> PreparedStatement;

// Text is bound with SQLITE_TRANSIENT, so SQLite copies it and the value need not outlive the
// statement; Null and Output both bind NULL.
int Bind(sqlite3_stmt* statement, int index, const SqlValue& value)
{
    switch (value.kind) {
    case SqlValue::Kind::Text:
        return sqlite3_bind_text(statement, index, value.text.data(), static_cast<int>(value.text.size()),
                                 SQLITE_TRANSIENT);
    case SqlValue::Kind::Integer:
        return sqlite3_bind_int64(statement, index, value.integer);
    case SqlValue::Kind::Real:
        return sqlite3_bind_double(statement, index, value.real);
    case SqlValue::Kind::Null:
    case SqlValue::Kind::Output:
        break;
    }
    return sqlite3_bind_null(statement, index);
}

}  // namespace

int RunSqlStatement(sqlite3* db, const SqlStatement& sql, const std::function<void(sqlite3_stmt*)>& onRow)
{
    const std::string& text = sql.Text();
    const std::vector<SqlValue>& values = sql.Values();
    size_t nextValue = 0;
    const char* rest = text.c_str();
    const char* const end = text.c_str() + text.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // The length limit keeps parsing inside the string; tail then points just past the one
        // statement that was compiled.
        int code = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
        PreparedStatement statement(raw);
        if (code != SQLITE_OK)
            return code;
        rest = tail;
        if (!statement)  // white space or a comment
            continue;
        const int parameters = sqlite3_bind_parameter_count(statement.get());
        // Values are consumed across statements: for "A ?; B ?, ?" with three values, A gets value
        // 0 and B gets values 1 and 2; running out gives SQLITE_RANGE.
        for (int index = 1; index <= parameters; ++index) {
            if (nextValue >= values.size())
                return SQLITE_RANGE;
            code = Bind(statement.get(), index, values[nextValue++]);
            if (code != SQLITE_OK)
                return code;
        }
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (onRow)
                onRow(statement.get());
        }
        if (code != SQLITE_DONE)
            return code;
    }
    // Values left over also answer SQLITE_RANGE, but only after every statement has already run.
    return nextValue == values.size() ? SQLITE_OK : SQLITE_RANGE;
}

std::vector<std::string> RowTexts(sqlite3_stmt* statement)
{
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        // The length is read after sqlite3_column_text, so it is that of the text form; a NULL
        // column yields a null pointer and so empty text.
        row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(statement, i)))
                           : std::string());
    }
    return row;
}
