#pragma once
// The player-side agent of the telemetry stream: who the player is, how much CPU and memory it
// uses, which screen regions the renderer updated, and the player-level commands of the peer.
// It never encodes or sends anything itself: every metric goes through the player's session.
//
// What it needs of the player (memory accounts, the movie, the script core and its sampler) it
// asks through PlayerTelemetryHost, which the player core implements.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/SRECT.h"
#include "core/telemetry/TelemetryConfig.h"
#include "core/telemetry/TelemetrySession.h"

class Sampler;
class PlayerTelemetry;

// The memory inputs of one tick, in bytes unless named pages or blocks.
struct PlayerMemoryFacts {
    uint64_t heapCommittedPages = 0;  // 4 KiB pages
    uint64_t heapUsedPages = 0;
    uint64_t collectorBlocks = 0;  // 4 KiB blocks
    uint64_t collectedBytesInUse = 0;
    uint64_t byteArrayBytes = 0;
    // Index 0 is the total; 1-17 the accounts.
    std::array<uint64_t, 18> bitmapAccounts{};
    // The player's own streams: their buffer measures and local file stream bytes.
    uint64_t ownNetworkBytes = 0;
    // Process-wide: RTMP message buffers and socket send queues.
    uint64_t rtmpBufferBytes = 0;
    uint64_t socketQueueBytes = 0;
};

// A display object as the region records see it.
class TelemetryRegionObject {
public:
    virtual ~TelemetryRegionObject() = default;
    virtual std::optional<std::string> InstanceName() const = 0;
    // The class of its script counterpart, empty without one.
    virtual std::string SymbolName() const = 0;
    virtual bool TelemetryModified() const = 0;
    virtual void ClearTelemetryModified() = 0;
    virtual TelemetryRegionObject* Mask() const = 0;
    virtual int32_t TwipsPerPixel() const = 0;
};

class PlayerTelemetryHost {
public:
    virtual ~PlayerTelemetryHost() = default;
    virtual void GetMemoryFacts(PlayerMemoryFacts& facts) = 0;
    // Under the process-wide player list lock: the other players' share, in KiB.
    virtual uint64_t OtherInstancesKiB() = 0;
    // The root player's telemetry when the root player is another player.
    virtual PlayerTelemetry* RootTelemetry() = 0;
    virtual bool HasMainMovie() = 0;
    virtual int32_t ScriptPlayerVersion() = 0;
    virtual std::string CapabilitiesString() = 0;
    // When the runtime's process-wide globals were created, ms since 1970.
    virtual double GlobalsCreatedMillis() = 0;
    // The script core's sampler, or null.
    virtual Sampler* GetSampler() = 0;
    // Whether the main movie's script toplevel is known (resolved on demand).
    virtual bool ResolveToplevel() = 0;
    virtual void RequestFullCollection() = 0;
    // A command without a leading "." (the script's handlers); true when handled.
    virtual bool HandleScriptCommand(PlayerTelemetry& telemetry, TelemetryRequest& request) = 0;
    // Seconds of processor time the process used, divided by the processor count; 0 unknown.
    virtual double ProcessCPUTime();
    virtual int32_t PhysicalCoreCount();
};

class PlayerTelemetry : public TelemetryCommandHandler {
public:
    static constexpr int32_t kCacheSlots = 39;
    static constexpr uint64_t kCpuIntervalUs = 100001;

    PlayerTelemetry(PlayerTelemetryHost* host, TelemetrySession* session, const TelemetryConfig& config);
    ~PlayerTelemetry() override;
    PlayerTelemetry(const PlayerTelemetry&) = delete;
    PlayerTelemetry& operator=(const PlayerTelemetry&) = delete;

    bool Handle(TelemetryRequest& request) override { return HandleCommand(request); }
    bool HandleCommand(TelemetryRequest& request);
    void Update();
    void SendCachedMetric(int32_t slot, const char* name, uint64_t value);
    // digest: 32 bytes, or null.
    void EnableDetailedMetrics(const uint8_t* digest);
    void OnScriptCoreReady() { m_scriptCoreReady = true; }
    void SendRectMetric(const char* name, TelemetryRegionObject* object, const SRECT& bounds, uint64_t startTime);
    void PushSurfaceOffset(int64_t x, int64_t y);
    void PopSurfaceOffset();
    void ResetRegions();
    void ClearModifiedMarks();
    uint32_t NextBitmapDataId() { return ++m_bitmapDataCounter; }
    // The connection is gone: stop a running sampler.
    void OnConnectionLost();

    // The movie's command handlers, by name, with who registered each: the registering code's
    // identity (its security domain), which alone may take the handler away. Registering also
    // names the command to the session (a name it knows already keeps its first handler).
    void RegisterScriptCommand(const std::string& name, const void* owner);
    void UnregisterScriptCommand(const std::string& name);
    // The registering code's identity; false when no handler is registered under the name.
    bool FindScriptCommandOwner(const std::string& name, const void** owner) const;

    TelemetrySession* session() const { return m_session; }
    uint32_t instanceNumber() const { return m_instanceNumber; }
    bool detailedMetricsActive() const { return m_detailedMetricsActive; }
    bool samplerAllowed() const { return m_samplerAllowed; }
    bool samplerActive() const { return m_samplerActive; }
    bool stage3dActive() const { return m_stage3dActive; }
    bool displayObjectsActive() const { return m_displayObjectsActive; }
    const std::array<uint8_t, 32>& passwordDigest() const { return m_passwordDigest; }
    size_t offsetDepth() const { return m_offsetStack.size(); }

private:
    void SendMemoryMetrics();
    bool Active() const { return m_session != nullptr && m_session->active(); }

    PlayerTelemetryHost* m_host;
    bool m_stage3dAllowed;
    bool m_stage3dActive = false;
    bool m_displayObjectsAllowed;
    bool m_displayObjectsActive = false;
    bool m_samplerAllowed;
    bool m_samplerActive = false;
    bool m_detailedMetricsActive = false;
    bool m_cpuCapture;
    bool m_scriptCoreReady = false;
    TelemetrySession* m_session;
    std::array<uint8_t, 32> m_passwordDigest{};
    std::vector<std::pair<int32_t, int32_t>> m_offsetStack;
    std::vector<TelemetryRegionObject*> m_modifiedObjects;
    uint64_t m_lastRegionTime = 0;
    std::array<uint64_t, kCacheSlots> m_metricCache{};
    uint64_t m_lastTickTime = 0;
    double m_lastCpuTime = 0;
    double m_lastCpuUsage = 0;
    uint32_t m_instanceNumber;
    uint32_t m_bitmapDataCounter = 0;
    std::map<std::string, const void*> m_scriptCommandOwners;
};
