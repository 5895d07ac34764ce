#pragma once

#include <memory>

#include "zvmglue/host/ScriptHostPackage.h"

class PlayerTelemetryGlue;
class ScriptCoreSampler;

// The system package's turns at the host: the telemetry's session and sampler stop first, before
// anything they could report on goes, and the print jobs end with the host.
extern const ScriptHostPackage kSystemPackage;

// What the host's telemetry keeps (TelemetryGlue.cpp): made by the first start or sampler.
class HostTelemetry final : public HostPackageState {
public:
    HostTelemetry();
    ~HostTelemetry() override;
    // The player's session with a telemetry peer; null while none runs.
    std::unique_ptr<PlayerTelemetryGlue> glue;
    // The sampler of the script engine, while a session allows it.
    std::unique_ptr<ScriptCoreSampler> sampler;
};

// The host's telemetry record, made on first use.
HostTelemetry& HostTelemetryOf(PlayerZvmCore* host);
