#pragma once
// The telemetry doubles of the script host's tests: a transport that keeps what the session sends
// and a player host that answers nothing but the script core's commands.

#include <string>

#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetryTransport.h"
#include "zvmglue/host/PlayerZvmCore.h"

class RecordingTransport : public TelemetryTransport {
public:
    RecordingTransport() : TelemetryTransport("peer", 7934) {}
    bool Connect() override { return true; }
    void Close() override {}
    void Send(const uint8_t* data, uint32_t length) override {
        sent.append(reinterpret_cast<const char*>(data), length);
        if (copyTo != nullptr) copyTo->append(reinterpret_cast<const char*>(data), length);
    }
    void Pump() override {}
    void Poll() override {}
    bool IsConnected() const override { return true; }
    std::string sent;
    // Outlives a transport that the player's telemetry owns.
    std::string* copyTo = nullptr;
};

class QuietHost : public PlayerTelemetryHost {
public:
    PlayerZvmCore* core = nullptr;
    void GetMemoryFacts(PlayerMemoryFacts&) override {}
    uint64_t OtherInstancesKiB() override { return 0; }
    PlayerTelemetry* RootTelemetry() override { return nullptr; }
    bool HasMainMovie() override { return false; }
    int32_t ScriptPlayerVersion() override { return 0; }
    std::string CapabilitiesString() override { return ""; }
    double GlobalsCreatedMillis() override { return 0; }
    Sampler* GetSampler() override { return core != nullptr ? core->sampler() : nullptr; }
    bool ResolveToplevel() override { return true; }
    void RequestFullCollection() override {}
    bool HandleScriptCommand(PlayerTelemetry&, TelemetryRequest& request) override {
        return core != nullptr && core->HandleTelemetryCommand(request);
    }
};
