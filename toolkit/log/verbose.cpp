/*
 * Keeps one process-wide atomic flag, read and set without a lock.
 */
#include "toolkit/log/verbose.h"

#include <atomic>

namespace {
std::atomic<bool> verbose{false};
}

void SetToolkitVerbose(bool on)
{
    verbose = on;
}

bool GetToolkitVerbose()
{
    return verbose;
}
