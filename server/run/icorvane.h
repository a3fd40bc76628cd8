#pragma once

// The server's control interface.
class ICorvane {
public:
    virtual ~ICorvane() {}
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void AbortAssociations() = 0;
    virtual void Reserved4() = 0;
    virtual void StartLogging() = 0;
    virtual void StopLogging() = 0;
};

// User control codes of the service.
enum ServiceControlCode {
    ControlAbortAssociations = 129,
    ControlReserved = 130,
    ControlStartLogging = 131,
    ControlStopLogging = 132,
    ControlReleaseConfiguration = 134
};
