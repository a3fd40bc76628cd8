#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugin/dal/odbc/odbc_connection.h"
#include "plugin/dal/odbc/odbc_environment.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

// Connections to one database, shared by every thread of the process. An operation holds one
// connection for its whole length; the pool grows to the number of operations running at once and
// hands idle connections out again. A connection that lost its server is closed when it comes back,
// so the next operation opens a fresh one; an operation whose first statement finds its connection
// gone runs again once on a fresh one (RunWithReconnect).
class ConnectionPool {
public:
    // The connection held by one operation, given back when the lease ends.
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool), connection_(std::move(connection))
        {
        }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    explicit ConnectionPool(std::string connectionString);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // An idle connection, or a new one; throws odbc::Error when none can be opened.
    Lease Acquire();

    // Runs work(Lease) on a pooled connection. When its first statement finds the connection gone before
    // the server ran anything (dropped while idle), the work runs once more on a new connection.
    template <typename Work>
    auto RunWithReconnect(Work work) -> decltype(work(std::declval<Lease>()))
    {
        try {
            return work(Acquire());
        } catch (const Error& e) {
            if (!e.NeverRan())
                throw;
        }
        return work(Acquire());
    }

    // Connections open now, handed out or idle.
    size_t OpenCount() const;

private:
    void GiveBack(std::unique_ptr<Connection> connection);

    Environment environment_;
    std::string connectionString_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;
};

}  // namespace odbc
