#pragma once

#include <cstdint>

// The plug-in's reports to the system log, under the identifier "QW-DICOM-DB-PLUGIN", every one an
// error. Callable from any thread; a missing or stuck log daemon costs the caller nothing. A report
// the system log doesn't take is written to the plug-in's log instead.
class EventLogger {
public:
    virtual ~EventLogger() {}

    // Reports one event with up to three strings, given without gaps (null: none). The first two
    // arguments carry nothing.
    static void LogEvent(int, int, uint32_t eventId, const char* s1 = nullptr, const char* s2 = nullptr,
                         const char* s3 = nullptr);
};
