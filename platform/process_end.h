#pragma once

namespace platform {

// How the server program ends: its streams flushed, then the hooks given to AtProcessEnd, newest first,
// and no static destructor or exit handler, which would run under worker threads that are still at
// work. The stand-in for the end of a process that detaches its modules once its threads are gone.
[[noreturn]] void EndProcess(int code);

// `hook` runs when EndProcess ends the process, from whichever module it was given (the server or its
// plug-in). Worker threads may still be running: a hook must not take away what they use. A hook writes
// nothing to the standard streams: they have been flushed. False when it could not be registered.
bool AtProcessEnd(void (*hook)());

}  // namespace platform
