#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// An event that stays set until reset; waiters return at once while it is set.
class ManualResetEvent {
public:
    static const unsigned kSignaled = 0;
    static const unsigned kTimeout = 0x102;

    void Set()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = false;
    }
    // kSignaled or kTimeout, as the console handler prints it.
    unsigned Wait(unsigned milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; }) ? kSignaled
                                                                                                      : kTimeout;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace platform
