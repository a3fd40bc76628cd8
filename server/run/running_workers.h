#pragma once

// The association workers that have not ended yet. A stopping server waits for them, not only for
// their connections to close: a worker removes what it had half received after its connection is gone.
namespace RunningWorkers {

void Enter();
void Leave();
// Waits until no worker runs, at most `timeoutMs` milliseconds; true when none is left.
bool WaitUntilNone(int timeoutMs);

}  // namespace RunningWorkers
