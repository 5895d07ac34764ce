#pragma once
// What System answers: memory figures, the exit rule.

#include <cstddef>
#include <cstdint>

// Whether System.exit may end the process. Only a debug build of the host ever does, whatever the
// environment says; there, local-trusted content, or any content while ZORVEL_ENABLE_EXIT is
// set. Otherwise the call is SecurityError 2017.
bool SystemExitAllowed(bool hostDebugBuild, int32_t sandboxType, bool exitEnabledByEnvironment);
// Whether this host is a debug build.
bool HostIsDebugBuild();
// The process's private resident bytes (its private clean and dirty pages), 0 when unknown.
double ProcessPrivateBytes();
