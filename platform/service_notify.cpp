/*
 * Thin wrappers over sd_notify: one checks for a notification socket, the other turns its negative
 * error into an errno value.
 */
#include "platform/service_notify.h"

#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace platform {

bool ServiceManagerListening()
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

int NotifyServiceManager(const std::string& message)
{
    int rc = ::sd_notify(0, message.c_str());
    return rc < 0 ? -rc : 0;
}

}  // namespace platform
