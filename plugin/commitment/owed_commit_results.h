#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The storage-commitment results that associations of this process still owe on themselves: the worker
// thread that recorded a request claims it, and gives it up once the result went out, could not go out,
// or will not be sent there. The results sender leaves a claimed request alone; everything else that
// waits (a request of a process that was killed, one whose association ended first) is its own.
// A worker gives its claims up when its association ends, an error included; one that never gets
// there (stuck) has its claims given up by age.
class OwedCommitResults {
public:
    typedef std::chrono::steady_clock Clock;

    // Longer than any send on the requesting association takes, its time-outs included.
    static const Clock::duration kClaimLifetime;

    // The calling thread owes the result of request `scmId`; an older claim of its own on the same
    // transaction, whose request this one replaced, is given up (not one whose result is on its way).
    void Claim(int scmId, const std::string& transactionUID, Clock::time_point now = Clock::now());
    // The oldest request of the transaction that the calling thread claimed and still owes: results go
    // back on an association in the order of its requests.
    std::optional<int> ClaimedHere(const std::string& transactionUID) const;
    // The calling thread's association is sending the result of its claim `scmId` now.
    void Sending(int scmId);
    // Read for a send on its association and not given up: the request must stay as it is.
    bool IsBeingSent(int scmId, Clock::time_point now = Clock::now()) const;
    void ReleaseHere(int scmId, Clock::time_point now = Clock::now());
    // Every claim of the calling thread: its association will send nothing more.
    void ReleaseAllHere(Clock::time_point now = Clock::now());
    // A claim whose recording was undone.
    void Withdraw(int scmId);

    // Owed by a worker other than the calling thread (and not given up by age).
    bool IsOwedElsewhere(int scmId, Clock::time_point now = Clock::now()) const;
    // Owed by a worker, or given up since `since`: its association decided what became of it after a
    // look at the database made at `since`, which is therefore out of date for it.
    bool HandledByAssociationSince(int scmId, Clock::time_point since, Clock::time_point now = Clock::now()) const;

    // The one registry of the process.
    static OwedCommitResults& Instance();

private:
    struct Entry {
        int scmId;
        std::string transactionUID;
        std::thread::id owner;
        Clock::time_point claimedAt;
        std::optional<Clock::time_point> releasedAt;
        bool sending;
    };

    bool Owed(const Entry& e, Clock::time_point now) const;

    mutable std::mutex mutex_;
    // Given-up claims stay for a claim's lifetime, for the look of a sender pass that began before.
    std::vector<Entry> entries_;
};
