/*
 * Keeps one list of claims, each tying an scmId and transaction UID to the thread that recorded
 * it, with a claim time, an optional release time and a sending flag. Threads claim, mark and
 * release only their own entries, matched by thread id. The queries ask whether a request is owed
 * elsewhere, is being sent, or was handled after a given time. A claim counts as owed while it is
 * unreleased and younger than kClaimLifetime. Claim prunes older entries, and one mutex guards the
 * list.
 */
#include "plugin/commitment/owed_commit_results.h"

#include <algorithm>

const OwedCommitResults::Clock::duration OwedCommitResults::kClaimLifetime = std::chrono::minutes(10);

void OwedCommitResults::Claim(int scmId, const std::string& transactionUID, Clock::time_point now)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    // Old entries count for nothing: they go here, so the list stays as short as the recent requests.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return now - e.claimedAt >= kClaimLifetime; }),
                   entries_.end());
    // Only the caller's unreleased, not-yet-sending claims on the same transaction are released,
    // stamped with the new claim's time.
    for (Entry& e : entries_)
        if (e.owner == self && e.transactionUID == transactionUID && !e.releasedAt && !e.sending)
            e.releasedAt = now;
    // Appended last, so entries stay in claim order, which ClaimedHere relies on to find the
    // oldest.
    entries_.push_back(Entry{scmId, transactionUID, self, now, std::nullopt, false});
}

std::optional<int> OwedCommitResults::ClaimedHere(const std::string& transactionUID) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    // The first match in claim order is the oldest unreleased one.
    for (const Entry& e : entries_)
        if (e.owner == self && e.transactionUID == transactionUID && !e.releasedAt)
            return e.scmId;
    return std::nullopt;
}

void OwedCommitResults::Sending(int scmId)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the caller's unreleased claim is flagged; a released one stays unflagged.
    for (Entry& e : entries_)
        if (e.owner == self && e.scmId == scmId && !e.releasedAt)
            e.sending = true;
}

bool OwedCommitResults::IsBeingSent(int scmId, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.scmId == scmId && e.sending && Owed(e, now))
            return true;
    return false;
}

void OwedCommitResults::ReleaseHere(int scmId, Clock::time_point now)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_)
        if (e.owner == self && e.scmId == scmId && !e.releasedAt)
            e.releasedAt = now;
}

void OwedCommitResults::ReleaseAllHere(Clock::time_point now)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_)
        if (e.owner == self && !e.releasedAt)
            e.releasedAt = now;
}

void OwedCommitResults::Withdraw(int scmId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes every entry for the id, released ones and other threads' included, so later queries
    // know nothing of it.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.scmId == scmId; }),
                   entries_.end());
}

bool OwedCommitResults::Owed(const Entry& e, Clock::time_point now) const
{
    // Example: a claim made 9 minutes ago and not released is owed; at 10 minutes it is not, even
    // though it is unreleased.
    return !e.releasedAt && now - e.claimedAt < kClaimLifetime;
}

bool OwedCommitResults::IsOwedElsewhere(int scmId, Clock::time_point now) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.scmId == scmId && e.owner != self && Owed(e, now))
            return true;
    return false;
}

bool OwedCommitResults::HandledByAssociationSince(int scmId, Clock::time_point since, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.scmId == scmId && (Owed(e, now) || (e.releasedAt && *e.releasedAt >= since)))
            return true;
    return false;
}

OwedCommitResults& OwedCommitResults::Instance()
{
    // Never destroyed: workers and a sender pass may still run while the process ends.
    static OwedCommitResults* registry = new OwedCommitResults;
    return *registry;
}
