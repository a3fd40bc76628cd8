/*
 * Counts running association workers under one mutex. Each Enter must be matched by exactly one
 * Leave, and the Leave that brings the count to zero wakes every WaitUntilNone caller.
 */
#include "server/run/running_workers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable emptied;
    int running = 0;
};

// Never destroyed: a worker may still leave while the process exits.
Count& TheCount()
{
    static Count* count = new Count;
    return *count;
}

}  // namespace

namespace RunningWorkers {

void Enter()
{
    Count& count = TheCount();
    std::lock_guard<std::mutex> lock(count.mutex);
    ++count.running;
}

void Leave()
{
    Count& count = TheCount();
    std::lock_guard<std::mutex> lock(count.mutex);
    if (--count.running == 0)
        count.emptied.notify_all();
}

bool WaitUntilNone(int timeoutMs)
{
    Count& count = TheCount();
    std::unique_lock<std::mutex> lock(count.mutex);
    // The predicate makes a count that is already zero return at once and absorbs spurious
    // wakeups. At timeout, the result is the predicate's value.
    return count.emptied.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return count.running == 0; });
}

}  // namespace RunningWorkers
