#pragma once

#include "server/plugin_api/results_iterator.h"

// A query answered without rows, for a statement that would select nothing.
class EmptyResults : public IResultsIterator {
public:
    explicit EmptyResults(bool hasUnappliedKeys) : hasUnappliedKeys_(hasUnappliedKeys) {}
    bool IsEnd() override { return true; }
    bool MoveNext() override { return true; }
    IFindResult* Current() override { return nullptr; }
    bool HasUnappliedKeys() override { return hasUnappliedKeys_; }

private:
    bool hasUnappliedKeys_;
};
