#include "plugin/dal/odbc/odbc_connection_pool.h"

#include <vector>

#include "platform/free_memory.h"
#include "platform/signals_blocked.h"

namespace odbc {

namespace {

using Closing = std::vector<std::unique_ptr<Connection>>;

}  // namespace

ConnectionPool::Lease::~Lease()
{
    if (connection_)
        pool_->GiveBack(std::move(connection_), serial_, holder_);
}

ConnectionPool::ConnectionPool(std::string connectionString, PoolLimits limits)
    : connectionString_(std::move(connectionString)), limits_(limits)
{
    if (limits_.maxOpen == 0)
        limits_.maxOpen = 1;
    // The pool may be made before the server watches for its stop signals.
    platform::SignalsBlocked blocked;
    closer_ = std::thread([this] { CloseIdle(); });
}

ConnectionPool::~ConnectionPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    idleChanged_.notify_all();
    closer_.join();
    // Connections go before the environment they were made in.
    idle_.clear();
}

ConnectionPool::Lease ConnectionPool::Acquire() { return Take(true); }

ConnectionPool::Lease ConnectionPool::AcquireNew() { return Take(false); }

ConnectionPool::Lease ConnectionPool::Take(bool reuseIdle)
{
    const std::thread::id self = std::this_thread::get_id();
    Closing closing;
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread that already holds a connection (results being walked while sub-queries run beside
    // them) never waits for another: threads holding one and waiting for a second would wait for each
    // other until they all fail.
    const bool holding = held_.count(self) != 0;
    const Clock::time_point deadline = Clock::now() + limits_.wait;
    for (bool late = false;; late = returned_.wait_until(lock, deadline) == std::cv_status::timeout) {
        if (shut_)
            throw Error(E_FAIL, "the database connections are closed: the program ends");
        // An idle connection is handed out unasked: asking the server costs a round trip per operation.
        // One the server dropped meanwhile fails its first statement as never run (Error::NeverRan).
        if (reuseIdle && !idle_.empty()) {
            Idle idle = std::move(idle_.back());
            idle_.pop_back();
            ++held_[self];
            return Lease(*this, std::move(idle.connection), idle.serial);
        }
        if (open_ < limits_.maxOpen || holding)
            break;
        if (!idle_.empty()) {
            // A new connection at the ceiling takes the place of the longest idle one.
            closing.push_back(std::move(idle_.front().connection));
            idle_.pop_front();
            --open_;
            break;
        }
        if (late)
            throw Error(E_FAIL, "no connection to the database came free within " +
                                    std::to_string((limits_.wait.count() + 999) / 1000) + " s (MaxConnections " +
                                    std::to_string(limits_.maxOpen) + ")");
    }
    ++open_;
    ++held_[self];
    const uint64_t serial = ++lastSerial_;
    lock.unlock();
    closing.clear();
    try {
        return Lease(*this, std::make_unique<Connection>(environment_, connectionString_), serial);
    } catch (...) {
        lock.lock();
        --open_;
        Unhold(self);
        lock.unlock();
        returned_.notify_one();
        throw;
    }
}

void ConnectionPool::Unhold(std::thread::id holder)
{
    auto held = held_.find(holder);
    if (held != held_.end() && --held->second == 0)
        held_.erase(held);
}

void ConnectionPool::GiveBack(std::unique_ptr<Connection> connection, uint64_t serial, std::thread::id holder)
{
    Closing closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Unhold(holder);
        if (shut_) {
            closing.push_back(std::move(connection));
            --open_;
        } else if (connection->Lost()) {
            closing.push_back(std::move(connection));
            // What dropped this one (a restart, a network cut) dropped the idle ones opened before it too:
            // handing them out would only find each dead in turn.
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (it->serial < serial) {
                    closing.push_back(std::move(it->connection));
                    it = idle_.erase(it);
                } else {
                    ++it;
                }
            }
            open_ -= closing.size();
        } else {
            idle_.push_back(Idle{std::move(connection), serial, Clock::now()});
            if (idle_.size() > limits_.idleKept)
                idleChanged_.notify_one();
        }
    }
    if (closing.size() > 1)
        returned_.notify_all();
    else
        returned_.notify_one();
}

void ConnectionPool::CloseIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (idle_.size() <= limits_.idleKept) {
            idleChanged_.wait(lock);
            continue;
        }
        const Clock::time_point expiry = idle_.front().since + limits_.idleTime;
        if (Clock::now() < expiry) {
            idleChanged_.wait_until(lock, expiry);
            continue;
        }
        Closing closing;
        const Clock::time_point now = Clock::now();
        while (idle_.size() > limits_.idleKept && idle_.front().since + limits_.idleTime <= now) {
            closing.push_back(std::move(idle_.front().connection));
            idle_.pop_front();
        }
        open_ -= closing.size();
        // Closed outside the lock: each close is a round trip to the server.
        lock.unlock();
        closing.clear();
        // The burst is over: what its connections and threads freed goes back to the system, once
        // per shrink and off every operation's path.
        platform::ReleaseFreeMemory();
        returned_.notify_all();
        lock.lock();
    }
}

void ConnectionPool::Shut()
{
    Closing closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_ = true;
        for (Idle& idle : idle_)
            closing.push_back(std::move(idle.connection));
        open_ -= idle_.size();
        idle_.clear();
    }
    // Operations waiting for a connection fail now rather than at their deadline.
    returned_.notify_all();
    // Closed outside the lock: each close is a round trip to the server.
    closing.clear();
}

size_t ConnectionPool::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

size_t ConnectionPool::IdleCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

}  // namespace odbc
