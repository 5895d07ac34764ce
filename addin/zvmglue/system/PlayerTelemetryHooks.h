#pragma once

#include <cstdint>

// What the player's telemetry reads of the packages above it (PlayerTelemetryGlue::s_hooks),
// filled once for the process by InstallScriptHostHooks: the medianet package fills the sockets'
// queue.
struct PlayerTelemetryHooks {
    // Bytes the script sockets of the process hold to send (written, not yet taken by the system).
    uint64_t (*socketQueueBytes)() = nullptr;
};
