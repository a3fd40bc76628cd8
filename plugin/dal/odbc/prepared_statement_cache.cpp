/*
 * Keeps prepared statements in a list, most recently used first. Take moves an idle match to the
 * front and marks it busy; Add evicts idle entries from the back while full, then puts the new one
 * at the front, busy.
 */
#include "plugin/dal/odbc/prepared_statement_cache.h"

namespace odbc {

PreparedStatementCache::Entry* PreparedStatementCache::Take(const std::string& text)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->busy || it->text != text)
            continue;
        entries_.splice(entries_.begin(), entries_, it);
        entries_.front().busy = true;
        return &entries_.front();
    }
    return nullptr;
}

PreparedStatementCache::Entry* PreparedStatementCache::Add(const std::string& text, std::unique_ptr<Handle> handle)
{
    // Busy entries are skipped, so with every entry busy the list grows past capacity.
    for (auto it = entries_.end(); entries_.size() >= capacity_ && it != entries_.begin();) {
        --it;
        if (!it->busy)
            it = entries_.erase(it);
    }
    entries_.push_front(Entry{text, std::move(handle), true});
    return &entries_.front();
}

void PreparedStatementCache::Remove(Entry* entry)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (&*it == entry) {
            entries_.erase(it);
            return;
        }
    }
}

}  // namespace odbc
