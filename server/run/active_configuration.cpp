/*
 * Holds the process's configuration pointer, which starts as the demonstration configuration; this
 * thread's kept log lines are flushed only before another configuration is called.
 */
#include "server/run/active_configuration.h"

#include "server/demo/demo_configuration.h"
#include "toolkit/log/log_batch.h"

ICorvaneConfiguration* activeConfiguration = &demoConfiguration;

const char* CurrentStoragePath()
{
    return activeConfiguration->GetStoragePath();
}

void BeforeConfigurationLogs()
{
    if (activeConfiguration != &demoConfiguration)
        FlushThreadLog();
}
