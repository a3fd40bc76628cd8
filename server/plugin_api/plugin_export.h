#pragma once

#include "server/plugin_api/corvane_configuration.h"

// The plug-in's one export, looked up by this undecorated name.
#define CORVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

constexpr const char kGetCorvaneConfigurationName[] = "GetCorvaneConfiguration";

typedef ICorvaneConfiguration* (*GetCorvaneConfigurationFunction)();

CORVANE_PLUGIN_EXPORT ICorvaneConfiguration* GetCorvaneConfiguration();
