#pragma once

#include <string>

#include "server/plugin_api/results_iterator.h"

// The answer to a query that could not be answered: no rows, and the failure the server reports.
class FailedResults : public IResultsIterator {
public:
    FailedResults(uint16_t status, std::string why) : status_(status), why_(std::move(why)) {}
    bool IsEnd() override { return true; }
    bool MoveNext() override { return true; }
    IFindResult* Current() override { return nullptr; }
    bool HasUnappliedKeys() override { return false; }
    uint16_t FailureStatus(std::string& why) override
    {
        why = why_;
        return status_;
    }

private:
    uint16_t status_;
    std::string why_;
};
