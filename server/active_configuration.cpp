/*
 * Holds the process's configuration pointer, initially the demonstration configuration.
 */
#include "server/active_configuration.h"

#include "server/demo_configuration.h"

ICorvaneConfiguration* activeConfiguration = &demoConfiguration;

const char* CurrentStoragePath()
{
    return activeConfiguration->GetStoragePath();
}
