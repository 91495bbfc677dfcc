#pragma once

#include "app/workspace/HomeScreenState.h"

#include <memory>

// What the workspace screen hands the engine in the program: the container's cells, the main
// window and displays of the host's plug-ins, the running version, and the screen's prompts.
HomeScreenStateDependencies
workspaceEngineDependencies(toolkit::state::ProviderContainer& container,
                            std::shared_ptr<WorkspacePrompts> prompts);
