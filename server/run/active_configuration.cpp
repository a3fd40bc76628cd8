#include "server/run/active_configuration.h"

#include "server/demo/demo_configuration.h"

ICorvaneConfiguration* activeConfiguration = &demoConfiguration;

const char* CurrentStoragePath()
{
    return activeConfiguration->GetStoragePath();
}
