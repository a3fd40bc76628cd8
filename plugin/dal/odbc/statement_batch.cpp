/*
 * Splits a batch of SQL text with its bound values into single statements and runs them.
 * SplitBatch scans the text once, tracking one open quote, cutting at each ';' outside quotes and
 * giving each '?' the batch's next value in order. ExecuteBatch either sends the batch whole or
 * runs the pieces one after another on the same odbc::Statement, reading out each result before
 * the next.
 */
#include "plugin/dal/odbc/statement_batch.h"

#include <cctype>

#include "plugin/dal/odbc/odbc_statement.h"

namespace {

void AppendValue(SqlStatement& statement, const SqlValue& value)
{
    switch (value.kind) {
    case SqlValue::Kind::Text:
        statement.Text(value.text);
        break;
    case SqlValue::Kind::Integer:
        statement.Integer(value.integer);
        break;
    case SqlValue::Kind::Real:
        statement.Real(value.real);
        break;
    case SqlValue::Kind::Null:
        statement.Null();
        break;
    case SqlValue::Kind::Output:
        statement.Output(value.shown);
        break;
    }
}

}  // namespace

std::vector<SqlStatement> SplitBatch(const SqlStatement& batch)
{
    std::vector<SqlStatement> statements;
    const std::string& text = batch.Text();
    const std::vector<SqlValue>& values = batch.Values();
    size_t nextValue = 0;
    SqlStatement statement;
    std::string piece;  // fixed text since the last value
    // Stays true while only spaces and semicolons are seen, so ";;" or a trailing ";" makes no
    // statement.
    bool blank = true;
    char quote = 0;
    auto flush = [&]() {
        statement.Sql(piece);
        if (!blank)
            statements.push_back(std::move(statement));
        statement = SqlStatement();
        piece.clear();
        blank = true;
    };
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)) && c != ';')
            blank = false;
        if (quote) {
            if (c == quote)
                quote = 0;
            piece += c;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            // A bracketed name ends at ']', so "[a;b]" stays in one piece.
            quote = ']';
        } else if (c == '?' && nextValue < values.size()) {
            statement.Sql(piece);
            piece.clear();
            AppendValue(statement, values[nextValue++]);
            continue;
        } else if (c == ';') {
            flush();
            continue;
        }
        piece += c;
    }
    flush();
    return statements;
}

void ExecuteBatch(odbc::Statement& statement, const SqlStatement& batch, bool oneStatementPerExecution)
{
    if (!oneStatementPerExecution) {
        statement.Execute(batch);
        return;
    }
    std::vector<SqlStatement> statements = SplitBatch(batch);
    if (statements.empty()) {
        // Only blanks and separators: the batch goes as given.
        statement.Execute(batch);
        return;
    }
    for (size_t i = 0; i + 1 < statements.size(); ++i) {
        statement.Execute(statements[i]);
        // Reads out pending rows so the connection takes the next statement; the last is left for
        // the caller to read.
        statement.Finish();
    }
    statement.Execute(statements.back());
}
