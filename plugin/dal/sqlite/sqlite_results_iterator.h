#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/dal/sqlite/sqlite_find_result.h"
#include "server/plugin_api/results_iterator.h"

// All rows of one query, buffered as texts before the first is offered. Column names lose everything
// up to their first "." (a "table.keyword" column is its keyword).
class SQLiteResultsIterator : public IResultsIterator {
public:
    // `isDumpEnabled` is asked at every row handed out; true writes a "result:" header to standard output.
    SQLiteResultsIterator(bool hasUnappliedKeys, std::function<bool()> isDumpEnabled);

    // Buffers the statement's current row; names are taken from the first.
    void AddRow(sqlite3_stmt* statement);

    bool IsEnd() override;
    bool MoveNext() override;
    IFindResult* Current() override;
    bool HasUnappliedKeys() override;

private:
    bool firstRow_ = true;
    std::unique_ptr<SQLiteFindResult> current_;
    bool hasUnappliedKeys_;
    std::function<bool()> isDumpEnabled_;
    std::vector<std::string> names_;
    std::vector<std::vector<std::string>> rows_;
    size_t index_ = 0;
};
