/*
 * Serialises work per MPPS instance UID through one process-wide set of held UIDs. The constructor
 * waits until its UID is absent and then adds it; the destructor removes the UID and wakes the
 * waiters.
 */
#include "plugin/mpps/mpps_instance_lock.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

struct HeldInstances {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> uids;
};

HeldInstances& Held()
{
    static HeldInstances* held = new HeldInstances;  // never destroyed: workers may outlive static destruction
    return *held;
}

}  // namespace

MppsInstanceLock::MppsInstanceLock(const std::string& sopInstanceUID) : sopInstanceUID_(sopInstanceUID)
{
    HeldInstances& held = Held();
    std::unique_lock<std::mutex> lock(held.mutex);
    held.released.wait(lock, [&] { return held.uids.count(sopInstanceUID_) == 0; });
    held.uids.insert(sopInstanceUID_);
}

MppsInstanceLock::~MppsInstanceLock()
{
    HeldInstances& held = Held();
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.uids.erase(sopInstanceUID_);
    }
    // notify_all, because waiters for different UIDs share one condition variable and each must
    // recheck its own UID.
    held.released.notify_all();
}
