#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/plugin_api/find_result.h"

// One buffered row, handed out column by column: a text field for a value, the null field for an
// empty or NULL one. The row owns the field it handed out last.
class SQLiteFindResult : public IFindResult {
public:
    SQLiteFindResult(std::vector<std::string> values, std::vector<std::string> names);

    bool IsEnd() override;
    void MoveNext() override;
    IField* Current() override;
    int Count() override;

private:
    std::unique_ptr<IField> current_;
    std::vector<std::string> values_;
    std::vector<std::string> names_;
    size_t position_ = 0;
};
