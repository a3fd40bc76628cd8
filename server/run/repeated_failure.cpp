/*
 * Tracks one streak of failures. Failed counts each failure and decides whether to report it, and
 * Succeeded closes the streak and resets its counters.
 */
#include "server/run/repeated_failure.h"

RepeatedFailure::RepeatedFailure(Clock::duration reminder)
    : reminder_(reminder), failing_(false), failures_(0), unreported_(0)
{
}

bool RepeatedFailure::Failed(const std::string& text, Clock::time_point now, std::string& report)
{
    ++failures_;
    // A new text starts a fresh report, but failures_ keeps counting the whole run.
    if (!failing_ || text != text_) {
        failing_ = true;
        text_ = text;
        unreported_ = 0;
        reported_ = now;
        report = text;
        return true;
    }
    ++unreported_;
    // With a one-minute reminder and failures 20 seconds apart, the ones at 20 and 40 seconds stay
    // silent. The one at 60 seconds reports "(3 more times since the last report)".
    if (now - reported_ < reminder_)
        return false;
    report = text + (text.empty() ? "" : " ") + "(" + std::to_string(unreported_) + " more times since the last report)";
    unreported_ = 0;
    reported_ = now;
    return true;
}

bool RepeatedFailure::Succeeded(long& failures)
{
    if (!failing_)
        return false;
    failures = failures_;
    failing_ = false;
    text_.clear();
    failures_ = 0;
    unreported_ = 0;
    return true;
}
