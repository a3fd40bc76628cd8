#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "plugin/dal/odbc/odbc_handle.h"

namespace odbc {

// Statements of one connection, prepared on the server once per text and run again with new values:
// the server parses a text once, not on every execution. The least recently used idle statement goes
// when the cache is full; one that is being run is never handed out twice.
class PreparedStatementCache {
public:
    struct Entry {
        std::string text;
        std::unique_ptr<Handle> handle;
        bool busy = false;
    };

    explicit PreparedStatementCache(size_t capacity) : capacity_(capacity) {}
    PreparedStatementCache(const PreparedStatementCache&) = delete;
    PreparedStatementCache& operator=(const PreparedStatementCache&) = delete;

    // The idle statement prepared for the text, now busy; null when there is none.
    Entry* Take(const std::string& text);
    // Keeps a statement just prepared for the text, busy.
    Entry* Add(const std::string& text, std::unique_ptr<Handle> handle);
    // Back to idle after its run.
    void GiveBack(Entry* entry) { entry->busy = false; }
    // A statement whose run failed is not trusted again.
    void Remove(Entry* entry);
    // Frees every statement; the connection's handles go before the connection closes.
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

private:
    size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
};

}  // namespace odbc
