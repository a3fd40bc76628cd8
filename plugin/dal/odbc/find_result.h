#pragma once

#include <memory>

#include "plugin/dal/odbc/result_row.h"
#include "server/plugin_api/find_result.h"
#include "server/plugin_api/query_definition.h"

// The row a server-database result iterator stands on, column by column as result fields. A NULL
// column is the null field whatever its type; a column of a type without a field (bit, binary...)
// is a field without value.
class FindResult : public IFindResult {
public:
    FindResult(const ResultRow& row, IQueryDefinition* definition);
    ~FindResult() override;

    bool IsEnd() override;
    void MoveNext() override;
    IField* Current() override;
    int Count() override;

private:
    const ResultRow& row_;
    IQueryDefinition* definition_;
    std::unique_ptr<IField> current_;
    uint32_t column_ = 1;
    int count_;
};
