/*
 * Parses syslog datagrams shaped "<priority>Mmm dd hh:mm:ss identifier[pid]: event N: text" into
 * LoggedEvent and reads the next one from a listener.
 */
#include "service_events.h"

#include <regex>

namespace servertest {

std::optional<LoggedEvent> ParseLoggedEvent(const std::string& datagram)
{
    static const std::regex form(R"(<(\d+)>[A-Z][a-z]{2} [ 1-3]\d \d{2}:\d{2}:\d{2} ([^ \[]+)\[\d+\]: event (\d+): (.*))");
    std::smatch m;
    if (!std::regex_match(datagram, m, form))
        return std::nullopt;
    LoggedEvent event;
    event.priority = std::stoi(m[1]);
    event.identifier = m[2];
    event.id = static_cast<unsigned>(std::stoul(m[3]));
    event.text = m[4];
    return event;
}

LoggedEvent NextEvent(DatagramListener& log, int timeoutMs)
{
    auto datagram = log.Receive(timeoutMs);
    // A timeout gives the default event with id 0. A datagram that does not match also keeps id 0
    // but carries its raw text, so a failing check shows it.
    if (!datagram)
        return LoggedEvent{};
    auto event = ParseLoggedEvent(*datagram);
    if (!event) {
        LoggedEvent unparsed;
        unparsed.text = "unparsed: " + *datagram;
        return unparsed;
    }
    return *event;
}

}  // namespace servertest
