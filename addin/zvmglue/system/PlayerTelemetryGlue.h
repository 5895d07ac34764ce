#pragma once
// The telemetry of one player with its script host: the transport, session and metrics agent made
// when the player starts with a configured peer, the agent's questions answered by the real
// player, its collector and its script core, and the player's and collector's spans written into
// the session. The script host ticks it from the player's heartbeat.
//
// Made and torn down on the player's thread; it goes before the player and the core do.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sobject/PurgeableCache.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/PlayerTelemetryStack.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/system/PlayerTelemetryHooks.h"

class CorePlayer;
class PlayerZvmCore;
class SObject;

class PlayerTelemetryGlue : public PlayerTelemetryHost, public zvm::PlayerTelemetry {
public:
    static inline PlayerTelemetryHooks s_hooks;

    // Null when the configuration names no peer. A null transport connects to the configured peer.
    static std::unique_ptr<PlayerTelemetryGlue> Create(CorePlayer* player, PlayerZvmCore* core,
                                                       const TelemetryConfig& config,
                                                       std::unique_ptr<TelemetryTransport> transport = nullptr,
                                                       TelemetryClock* clock = nullptr);
    ~PlayerTelemetryGlue() override;
    PlayerTelemetryGlue(const PlayerTelemetryGlue&) = delete;
    PlayerTelemetryGlue& operator=(const PlayerTelemetryGlue&) = delete;

    // Once per player tick: the session's tick, then the agent's update.
    void Tick();

    TelemetrySession& session() { return m_stack->session(); }
    ::PlayerTelemetry& agent() { return m_stack->agent(); }

    // PlayerTelemetryHost:
    void GetMemoryFacts(PlayerMemoryFacts& facts) override;
    uint64_t OtherInstancesKiB() override;
    ::PlayerTelemetry* RootTelemetry() override;
    bool HasMainMovie() override;
    int32_t ScriptPlayerVersion() override;
    std::string CapabilitiesString() override;
    double GlobalsCreatedMillis() override;
    double ProcessCPUTime() override;
    Sampler* GetSampler() override;
    bool ResolveToplevel() override;
    void RequestFullCollection() override;
    bool HandleScriptCommand(::PlayerTelemetry& telemetry, TelemetryRequest& request) override;

    // zvm::PlayerTelemetry, for the player's and the collector's spans:
    uint64_t GetTime() override;
    void WriteStringMetric(const char* name, const char* text) override;
    void WriteBoolMetric(const char* name, bool value) override;
    void WriteIntMetric(const char* name, int32_t value) override;
    void WriteUintMetric(const char* name, uint32_t value) override;
    void WriteNumbersMetric(const char* name, double first, double second) override;
    void WriteMark(const char* name) override;
    void WriteSpan(const char* name, uint64_t start, bool force) override;
    // A span that carries a text (an event's type).
    void WriteTextSpan(const char* name, uint64_t start, const char* text);
    void WriteRectMetric(const char* name, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override;

    // The renderer's regions (DisplayRenderer::s_regions, filled by InstallTelemetryHooks): recorded while
    // the peer has display-object capture on; the drawn objects' telemetry-modified marks are
    // cleared when the pass that reported them ends.
    bool RecordingRegions(uint64_t* now);
    void OnRegionDrawn(const char* metric, SObject* object, const SRECT& bounds, int32_t unitsPerPixel, uint64_t start);
    void OnRenderPassDone(uint64_t canvasBytes);

    // The bitmap memory the player's display holds, by account: the cached surfaces count their
    // pixels here while the telemetry runs (DisplaySetters::s_hooks.playerCache). Nothing is
    // ever purged from it.
    PurgeableCache& bitmapAccounts() { return m_bitmapAccounts; }
    // The bytes of the canvas the last screen pass drew into.
    uint64_t ScreenCanvasBytes() const { return m_screenCanvasBytes; }

private:
    PlayerTelemetryGlue(CorePlayer* player, PlayerZvmCore* core) : m_player(player), m_core(core) {}
    TelemetryRegionObject* RegionObjectOf(SObject* object, int32_t unitsPerPixel);

    CorePlayer* m_player;
    PlayerZvmCore* m_core;
    std::unique_ptr<PlayerTelemetryStack> m_stack;
    // The drawn objects of the running render pass, as the region records see them.
    std::vector<std::unique_ptr<TelemetryRegionObject>> m_regionObjects;
    PurgeableCache m_bitmapAccounts;
    uint64_t m_screenCanvasBytes = 0;
};
