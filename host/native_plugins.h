#pragma once

#include "engine_api.h"

// Registers the twelve native plug-ins with the engine, in their fixed order.
void RegisterNativePlugins(VkeEngineRef engine);
