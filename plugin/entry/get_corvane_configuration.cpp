#include <mutex>

#include "plugin/entry/quorvel.h"
#include "server/plugin_api/plugin_export.h"

namespace {

std::mutex instanceMutex;
// Never deleted: the server's threads may call it until the process ends. A failed construction
// leaves it null, so a later call tries again.
Quorvel* instance = nullptr;

}  // namespace

CORVANE_PLUGIN_EXPORT ICorvaneConfiguration* GetCorvaneConfiguration()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance)
        instance = new Quorvel;
    return instance;
}
