#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "plugin/dal/dal.h"

// The column sets a server database listed lately, by table or view name. Every C-FIND asks for its
// view's columns, and the catalogue answers slower than the view itself; a set is taken again after a
// few seconds, so a view a site changes counts soon. Sets without columns are never kept: a view made
// meanwhile counts at once. Safe for several threads.
class ColumnNameCache {
public:
    explicit ColumnNameCache(std::chrono::steady_clock::duration lifetime = std::chrono::seconds(10))
        : lifetime_(lifetime)
    {
    }
    // True, and `names` filled, when a set of that name is still fresh.
    bool Find(const std::string& name, ColumnNameSet& names);
    void Keep(const std::string& name, const ColumnNameSet& names);

private:
    struct Entry {
        ColumnNameSet names;
        std::chrono::steady_clock::time_point listed;
    };
    const std::chrono::steady_clock::duration lifetime_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};
