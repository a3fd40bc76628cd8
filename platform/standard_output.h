#pragma once

namespace platform {

// Gives standard output a buffer of 64 KiB (buffered as before: by line on a terminal, else by block),
// so that a batch of log lines leaves in one write rather than in pieces of 4 KiB. Called before
// anything is written to it.
void UseLargeStandardOutputBuffer();

}  // namespace platform
