#pragma once

#include <string>

namespace platform {

// True when the service manager started this process and listens for state notifications
// (NOTIFY_SOCKET is set).
bool ServiceManagerListening();

// Sends one notification ("READY=1", "STOPPING=1", "STATUS=...", lines joined by "\n").
// Returns 0 or the errno value.
int NotifyServiceManager(const std::string& message);

}  // namespace platform
