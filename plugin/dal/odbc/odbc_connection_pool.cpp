#include "plugin/dal/odbc/odbc_connection_pool.h"

namespace odbc {

ConnectionPool::Lease::~Lease()
{
    if (connection_)
        pool_->GiveBack(std::move(connection_));
}

ConnectionPool::ConnectionPool(std::string connectionString) : connectionString_(std::move(connectionString)) {}

ConnectionPool::~ConnectionPool()
{
    // Connections go before the environment they were made in.
    idle_.clear();
}

ConnectionPool::Lease ConnectionPool::Acquire()
{
    // An idle connection is handed out unasked: asking the server costs a round trip per operation.
    // One the server dropped meanwhile fails its first statement as never run (Error::NeverRan).
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    auto connection = std::make_unique<Connection>(environment_, connectionString_);
    std::lock_guard<std::mutex> lock(mutex_);
    ++open_;
    return Lease(*this, std::move(connection));
}

void ConnectionPool::GiveBack(std::unique_ptr<Connection> connection)
{
    if (connection->Lost()) {
        connection.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(connection));
}

size_t ConnectionPool::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

}  // namespace odbc

