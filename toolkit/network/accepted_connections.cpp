#include "toolkit/network/accepted_connections.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "toolkit/network/accepted_connection.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable emptied;
    std::set<AcceptedConnection*> open;
};

// Never destroyed: connections may outlive the statics of a process that ends under them.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

namespace AcceptedConnections {

void Add(AcceptedConnection* connection)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.open.insert(connection);
}

void Remove(AcceptedConnection* connection)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.open.erase(connection);
    if (registry.open.empty())
        registry.emptied.notify_all();
}

int AbortAll()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (AcceptedConnection* connection : registry.open)
        connection->Abort();
    return static_cast<int>(registry.open.size());
}

bool WaitUntilNone(int timeoutMs)
{
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    return registry.emptied.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return registry.open.empty(); });
}

}  // namespace AcceptedConnections
