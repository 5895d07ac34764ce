#include "zvmglue/PlayerTelemetryGlue.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/PlayerZvmCore.h"

std::unique_ptr<PlayerTelemetryGlue> PlayerTelemetryGlue::Create(CorePlayer* player, PlayerZvmCore* core,
                                                                 const TelemetryConfig& config,
                                                                 std::unique_ptr<TelemetryTransport> transport,
                                                                 TelemetryClock* clock) {
    if (player == nullptr || core == nullptr || !config.HasAddress()) return nullptr;
    std::unique_ptr<PlayerTelemetryGlue> glue(new PlayerTelemetryGlue(player, core));
    // The agent's construction already asks the host who the player is.
    glue->m_stack = transport != nullptr ? PlayerTelemetryStack::Create(glue.get(), config, std::move(transport), clock)
                                         : PlayerTelemetryStack::Create(glue.get(), config, clock);
    if (glue->m_stack == nullptr) return nullptr;
    glue->active = glue->session().active();
    player->telemetry = glue.get();
    if (player->gc() != nullptr) player->gc()->setTelemetry(glue.get());
    core->SetTelemetry(&glue->session(), &glue->agent());
    return glue;
}

PlayerTelemetryGlue::~PlayerTelemetryGlue() {
    // Nothing writes into the session once it starts to go.
    m_core->SetTelemetry(nullptr, nullptr);
    if (m_player->gc() != nullptr && m_player->gc()->telemetry() == this) m_player->gc()->setTelemetry(nullptr);
    if (m_player->telemetry == this) m_player->telemetry = nullptr;
    active = false;
    m_stack.reset();
}

void PlayerTelemetryGlue::Tick() {
    m_stack->Tick();
    active = session().active();
}

void PlayerTelemetryGlue::GetMemoryFacts(PlayerMemoryFacts& facts) {
    if (zvm::GCHeap* heap = zvm::GCHeap::instance(); heap != nullptr) {
        facts.heapCommittedPages = heap->heapSize();
        facts.heapUsedPages = heap->pagesInUseLocked();
    }
    if (zvm::GC* gc = m_player->gc(); gc != nullptr) {
        size_t bytes = gc->getBytesInUse();
        facts.collectedBytesInUse = bytes;
        // The collector keeps no count of its own blocks: the 4 KiB blocks its objects fill.
        facts.collectorBlocks = (bytes + 4095) / 4096;
    }
    // The player keeps no bitmap accounts and no stream measures yet: they stay 0.
}

// No registry of the process's players exists at this layer: the other players' share is unknown.
uint64_t PlayerTelemetryGlue::OtherInstancesKiB() { return 0; }

::PlayerTelemetry* PlayerTelemetryGlue::RootTelemetry() {
    CorePlayer* owner = m_player->ownerPlayer();
    if (owner == nullptr || owner == m_player) return nullptr;
    auto* glue = dynamic_cast<PlayerTelemetryGlue*>(owner->telemetry);
    return glue != nullptr ? &glue->agent() : nullptr;
}

bool PlayerTelemetryGlue::HasMainMovie() { return m_player->RootMovie() != nullptr; }

int32_t PlayerTelemetryGlue::ScriptPlayerVersion() {
    return m_player->RootMovie() != nullptr ? m_player->RootMovie()->GetDwzVersion() : 0;
}

std::string PlayerTelemetryGlue::CapabilitiesString() {
    if (m_player->serverString.empty()) m_player->BuildServerString();
    return m_player->serverString;
}

double PlayerTelemetryGlue::GlobalsCreatedMillis() {
    return m_player->globals() != nullptr ? m_player->globals()->startTime() : 0;
}

Sampler* PlayerTelemetryGlue::GetSampler() { return m_core->sampler(); }

bool PlayerTelemetryGlue::ResolveToplevel() { return m_core->toplevel() != nullptr; }

// The peer's collection request is served by the collector's own policy at its next safe point.
void PlayerTelemetryGlue::RequestFullCollection() {
    if (zvm::GC* gc = m_player->gc(); gc != nullptr) gc->requestCollection();
}

bool PlayerTelemetryGlue::HandleScriptCommand(::PlayerTelemetry&, TelemetryRequest& request) {
    return m_core->HandleTelemetryCommand(request);
}

uint64_t PlayerTelemetryGlue::GetTime() { return session().GetTime(); }

void PlayerTelemetryGlue::WriteStringMetric(const char* name, const char* text) { session().WriteValue(name, text); }

void PlayerTelemetryGlue::WriteSpan(const char* name, uint64_t start, bool force) {
    session().WriteSpan(name, start, force, false);
}
