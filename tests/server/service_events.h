#pragma once

#include <optional>
#include <string>

#include "datagram_listener.h"

namespace servertest {

// One event as the service host writes it to the system log.
struct LoggedEvent {
    int priority = -1;
    unsigned id = 0;
    std::string text;
    std::string identifier;
};

std::optional<LoggedEvent> ParseLoggedEvent(const std::string& datagram);

// The next event on the log socket; an event with id 0 after the timeout.
LoggedEvent NextEvent(DatagramListener& log, int timeoutMs = 5000);

}  // namespace servertest
