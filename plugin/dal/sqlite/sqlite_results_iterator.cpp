/*
 * Collects the rows of a running statement through AddRow, then serves them one at a time; each
 * Current builds a fresh find result over the buffered row and the column names shared by all
 * rows.
 */
#include "plugin/dal/sqlite/sqlite_results_iterator.h"

#include <iostream>

#include "plugin/dal/sqlite/sqlite_statement_run.h"

SQLiteResultsIterator::SQLiteResultsIterator(bool hasUnappliedKeys, std::function<bool()> isDumpEnabled)
    : hasUnappliedKeys_(hasUnappliedKeys), isDumpEnabled_(std::move(isDumpEnabled))
{
}

void SQLiteResultsIterator::AddRow(sqlite3_stmt* statement)
{
    const int columns = sqlite3_column_count(statement);
    if (firstRow_) {
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            std::string text = name ? name : "";
            const size_t dot = text.find('.');
            // Only the first dot counts: "a.b.c" becomes "b.c".
            names_.push_back(dot == std::string::npos ? text : text.substr(dot + 1));
        }
        firstRow_ = false;
    }
    rows_.push_back(RowTexts(statement));
}

bool SQLiteResultsIterator::IsEnd() { return index_ >= rows_.size(); }

bool SQLiteResultsIterator::MoveNext()
{
    ++index_;
    // Returns true once the end is reached, not whether a row remains.
    return IsEnd();
}

IFindResult* SQLiteResultsIterator::Current()
{
    if (isDumpEnabled_ && isDumpEnabled_())
        std::cout << std::endl << std::endl << "result:" << std::endl;
    // This frees the previous find result, so a caller must not keep it past the next Current.
    current_.reset(new SQLiteFindResult(rows_[index_], names_));
    return current_.get();
}

bool SQLiteResultsIterator::HasUnappliedKeys() { return hasUnappliedKeys_; }
