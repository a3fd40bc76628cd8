/*
 * Stores recent column-name sets by table name behind one mutex; each set is served only while
 * younger than lifetime_.
 */
#include "plugin/dal/odbc/column_name_cache.h"

bool ColumnNameCache::Find(const std::string& name, ColumnNameSet& names)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = entries_.find(name);
    // An entry exactly lifetime_ old counts as stale. Stale entries stay in the map until Keep
    // overwrites them.
    if (entry == entries_.end() || std::chrono::steady_clock::now() - entry->second.listed >= lifetime_)
        return false;
    names = entry->second.names;
    return true;
}

void ColumnNameCache::Keep(const std::string& name, const ColumnNameSet& names)
{
    if (names.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[name] = Entry{names, std::chrono::steady_clock::now()};
}
