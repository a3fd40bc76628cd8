/*
 * Keeps a mutex-guarded set of live accepted connections, which add and remove themselves as they
 * are built and destroyed, so AbortAll can abort each open one.
 */
#include "toolkit/network/accepted_connections.h"

#include <mutex>
#include <set>

#include "toolkit/network/accepted_connection.h"

namespace {

struct Registry {
    std::mutex mutex;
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
}

int AbortAll()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The lock is held across each Abort, so a connection being destroyed waits in Remove until
    // its abort returns.
    for (AcceptedConnection* connection : registry.open)
        connection->Abort();
    return static_cast<int>(registry.open.size());
}

}  // namespace AcceptedConnections
