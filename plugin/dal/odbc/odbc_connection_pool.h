#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "plugin/dal/odbc/odbc_connection.h"
#include "plugin/dal/odbc/odbc_environment.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

// How many connections a pool may open and how long it keeps them.
struct PoolLimits {
    // Connections open at once. An operation that finds them all busy waits for one, so a burst of
    // operations never takes more of the server's connections than this.
    size_t maxOpen = 32;
    // How long an operation waits for a connection at the ceiling before it fails.
    std::chrono::milliseconds wait = std::chrono::seconds(30);
    // Idle connections kept however long they stay idle; the others are closed once idle this long.
    size_t idleKept = 4;
    std::chrono::milliseconds idleTime = std::chrono::seconds(30);
};

// Connections to one database, shared by every thread of the process. An operation holds one
// connection for its whole length and hands it back for the next; the pool opens at most
// PoolLimits::maxOpen and closes what a burst opened once it has been idle a while.
// A connection that lost its server is closed when it comes back, and so is every idle one opened
// before it (a restarted server dropped them all); an operation whose first statement finds its
// connection gone runs again once on a newly opened one (RunWithReconnect).
class ConnectionPool {
public:
    // The connection held by one operation, given back when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection, uint64_t serial)
            : pool_(&pool), connection_(std::move(connection)), serial_(serial), holder_(std::this_thread::get_id())
        {
        }

        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
        uint64_t serial_;
        std::thread::id holder_;
    };

    explicit ConnectionPool(std::string connectionString, PoolLimits limits = PoolLimits());
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The most recently used idle connection, or a new one. At the ceiling it waits for one to come
    // back; throws odbc::Error when none does in time or none can be opened.
    Lease Acquire();
    // Always a newly opened connection: the idle ones may be as dead as the one just lost.
    Lease AcquireNew();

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
        return work(AcquireNew());
    }

    // At the end of the process: closes the idle connections now and each handed-out one as it comes
    // back, so that the server sees every session ended rather than cut. The pool itself stays for
    // threads still at work; an operation that asks for a connection from now on fails.
    void Shut();

    // Connections open now, handed out or idle.
    size_t OpenCount() const;
    size_t IdleCount() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<Connection> connection;
        uint64_t serial;
        Clock::time_point since;
    };

    Lease Take(bool reuseIdle);
    void GiveBack(std::unique_ptr<Connection> connection, uint64_t serial, std::thread::id holder);
    // With the lock held.
    void Unhold(std::thread::id holder);
    // The closer thread: closes idle connections beyond PoolLimits::idleKept once they are idle long enough.
    void CloseIdle();

    Environment environment_;
    std::string connectionString_;
    PoolLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::condition_variable idleChanged_;
    std::deque<Idle> idle_;  // least recently used first
    std::unordered_map<std::thread::id, size_t> held_;
    size_t open_ = 0;
    uint64_t lastSerial_ = 0;
    bool stopping_ = false;
    bool shut_ = false;
    std::thread closer_;
};

}  // namespace odbc
