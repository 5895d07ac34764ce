#include "zvmglue/system/PlayerTelemetryGlue.h"

#include "platform/osx/PlatformGlobals.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/SurfaceCacheEntry.h"
#include "core/player/PlayerSound.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sobject/SObject.h"
#include "core/splay/MovieRegistry.h"
#include "core/splay/ScriptPlayer.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/video/NetStreamRegistry.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "zmpcore/rtmpscheduler.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"

namespace {

PlayerTelemetryGlue* GlueOf(const CorePlayer* player) {
    return player != nullptr ? dynamic_cast<PlayerTelemetryGlue*>(player->telemetry) : nullptr;
}

// A display object drawn in this render pass, as its region record names it.
class RegionObject : public TelemetryRegionObject {
public:
    RegionObject(SObject* object, TelemetryRegionObject* mask, int32_t unitsPerPixel)
        : m_object(object), m_mask(mask), m_unitsPerPixel(unitsPerPixel) {}
    // A script display object keeps its own name; a node with no script object has the name its
    // timeline gave it.
    std::optional<std::string> InstanceName() const override {
        if (auto* script = static_cast<ZvmObject*>(m_object->GetScriptObject()); script != nullptr) {
            EventDispatcherObject* display = EventDispatcherObject::DisplayObjectOf(script);
            if (display != nullptr && display->DisplayName() != nullptr)
                return std::string(StringUtf8Buffer(display->DisplayName()).c_str());
            if (display != nullptr) return std::nullopt;
        }
        if (m_object->m_name == nullptr) return std::nullopt;
        return std::string(m_object->m_name);
    }
    // The qualified class name of the object's script counterpart ("package::Name").
    std::string SymbolName() const override {
        auto* script = static_cast<ZvmObject*>(m_object->GetScriptObject());
        Traits* traits = script != nullptr ? script->traits() : nullptr;
        if (traits == nullptr || traits->name() == nullptr) return std::string();
        std::string name = StringUtf8Buffer(traits->name()).c_str();
        String* package = traits->ns() != nullptr ? traits->ns()->uri() : nullptr;
        if (package == nullptr || package->length() == 0) return name;
        return std::string(StringUtf8Buffer(package).c_str()) + "::" + name;
    }
    bool TelemetryModified() const override { return (m_object->m_flags & SObject::kTelemetryModified) != 0; }
    void ClearTelemetryModified() override { m_object->m_flags &= ~SObject::kTelemetryModified; }
    TelemetryRegionObject* Mask() const override { return m_mask; }
    int32_t TwipsPerPixel() const override { return m_unitsPerPixel; }

private:
    SObject* m_object;
    TelemetryRegionObject* m_mask;
    int32_t m_unitsPerPixel;
};

}  // namespace

void InstallTelemetryHooks() {
    DisplayRenderer::s_regions.recording = [](const CorePlayer* player, uint64_t* now) {
        PlayerTelemetryGlue* glue = GlueOf(player);
        return glue != nullptr && glue->RecordingRegions(now);
    };
    DisplayRenderer::s_regions.drawn = [](const CorePlayer* player, const char* metric, SObject* object,
                                          const SRECT& bounds, int32_t unitsPerPixel, uint64_t start) {
        if (PlayerTelemetryGlue* glue = GlueOf(player); glue != nullptr)
            glue->OnRegionDrawn(metric, object, bounds, unitsPerPixel, start);
    };
    DisplayRenderer::s_regions.passDone = [](const CorePlayer* player, uint64_t canvasBytes) {
        if (PlayerTelemetryGlue* glue = GlueOf(player); glue != nullptr) glue->OnRenderPassDone(canvasBytes);
    };
    ScriptPlayer::s_hooks.enableTelemetry = [](CorePlayer* player, const uint8_t* digest) {
        PlayerTelemetryGlue* glue = GlueOf(player);
        if (glue != nullptr && glue->session().active()) glue->agent().EnableDetailedMetrics(digest);
    };
    EventDispatcherObject::s_hooks.textSpan = [](zvm::PlayerTelemetry* telemetry, const char* name, uint64_t start,
                                                 const char* text) {
        if (auto* glue = dynamic_cast<PlayerTelemetryGlue*>(telemetry); glue != nullptr)
            glue->WriteTextSpan(name, start, text);
        else
            telemetry->WriteSpan(name, start, false);
    };
    // Cached surfaces' and fields' device pixels count in the player's accounts.
    DisplaySetters::s_hooks.playerCache = [](const CorePlayer* player) -> PurgeableCache* {
        PlayerTelemetryGlue* glue = GlueOf(player);
        return glue != nullptr ? &glue->bitmapAccounts() : nullptr;
    };
    // What the heap asks back comes out of those accounts.
    CorePlayer::s_hooks.purgeBitmapCache = [](CorePlayer* player) {
        if (DisplaySetters::s_hooks.playerCache == nullptr) return;
        if (PurgeableCache* accounts = DisplaySetters::s_hooks.playerCache(player)) accounts->PurgeAll();
    };
}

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

namespace {

// The collector keeps no count of its own blocks: the 4 KiB blocks its objects fill.
uint64_t CollectorBlocks(const zvm::GC& gc) { return (gc.getBytesInUse() + 4095) / 4096; }

// The collector's counters of what its objects hold outside the heap (the kinds its holders
// report under).
constexpr int kByteArrayKind = 0;
constexpr int kBitmapPixelKind = 2;

// The player's bitmap accounts: its movies' images (the root's, the levels' and those script
// loaded), script bitmap data as its collector counts it, the cached surfaces' pixels as its
// telemetry's accounts do, the screen's canvas as its last screen pass drew it. Index 0 is the
// total.
constexpr size_t kScreenAccount = 11;
void BitmapAccountsOf(const CorePlayer& player, std::array<uint64_t, 18>& accounts) {
    accounts.fill(0);
    accounts[1] = MovieRegistry::ImageBytesOf(&player);
    if (const zvm::GC* gc = player.gc(); gc != nullptr) accounts[3] = gc->getDependentBytes(kBitmapPixelKind);
    if (PlayerTelemetryGlue* glue = GlueOf(&player); glue != nullptr) {
        for (int32_t category : {SurfaceCacheEntry::kCategoryBits, SurfaceCacheEntry::kCategoryFilteredBits})
            accounts[category] =
                static_cast<uint64_t>(std::max<int64_t>(glue->bitmapAccounts().CategoryBytes(category), 0));
        accounts[kScreenAccount] = glue->ScreenCanvasBytes();
    }
    for (size_t i = 1; i < accounts.size(); ++i) accounts[0] += accounts[i];
}

}  // namespace

void PlayerTelemetryGlue::GetMemoryFacts(PlayerMemoryFacts& facts) {
    if (zvm::GCHeap* heap = zvm::GCHeap::instance(); heap != nullptr) {
        facts.heapCommittedPages = heap->heapSize();
        facts.heapUsedPages = heap->pagesInUseLocked();
    }
    if (zvm::GC* gc = m_player->gc(); gc != nullptr) {
        facts.collectedBytesInUse = gc->getBytesInUse();
        facts.collectorBlocks = CollectorBlocks(*gc);
        facts.byteArrayBytes = gc->getDependentBytes(kByteArrayKind);
    }
    BitmapAccountsOf(*m_player, facts.bitmapAccounts);
    // What the player's streams hold in their buffers (the streams know the player by its sound).
    facts.ownNetworkBytes = NetStreamRegistry::BufferedBytesOf(m_player->GetPlayerSound());
    // What script sockets of the process hold to send.
    facts.socketQueueBytes = s_hooks.socketQueueBytes != nullptr ? s_hooks.socketQueueBytes() : 0;
    // What RTMP connections of the process hold to send.
    facts.rtmpBufferBytes = zmp::RtmpScheduler::QueuedPayloadBytes();
}

// The other players' memory, as their collectors count it: the 4 KiB blocks their objects fill,
// their byte arrays and their script bitmaps. What only a player's own thread may walk (its
// movies' images, its surfaces, its streams) is left out.
uint64_t PlayerTelemetryGlue::OtherInstancesKiB() {
    uint64_t kib = 0;
    CorePlayer::ForEachPlayer([&](const CorePlayer& other) {
        if (&other == m_player || other.gc() == nullptr || other.gc() == m_player->gc()) return;
        kib += CollectorBlocks(*other.gc()) * 4 + other.gc()->getDependentBytes(kByteArrayKind) / 1024 +
               other.gc()->getDependentBytes(kBitmapPixelKind) / 1024;
    });
    return kib;
}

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

double PlayerTelemetryGlue::ProcessCPUTime() { return PlatformGlobals::GetProcessCPUTime(); }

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

void PlayerTelemetryGlue::WriteBoolMetric(const char* name, bool value) { session().WriteValue(name, value); }
void PlayerTelemetryGlue::WriteIntMetric(const char* name, int32_t value) { session().WriteValue(name, value); }
void PlayerTelemetryGlue::WriteUintMetric(const char* name, uint32_t value) { session().WriteValue(name, value); }

void PlayerTelemetryGlue::WriteNumbersMetric(const char* name, double first, double second) {
    const double numbers[] = {first, second};
    session().WriteDoubleVectorValue(name, numbers, 2);
}

void PlayerTelemetryGlue::WriteMark(const char* name) { session().WriteTime(name); }

void PlayerTelemetryGlue::WriteSpan(const char* name, uint64_t start, bool force) {
    session().WriteSpan(name, start, force, false);
}

void PlayerTelemetryGlue::WriteTextSpan(const char* name, uint64_t start, const char* text) {
    session().WriteSpanValue(name, start, text, false, false);
}

void PlayerTelemetryGlue::WriteRectMetric(const char* name, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    auto rect = MakeRecord(TelemetryClasses::Rect(), [&](TelemetryAmfWriter& w) {
        for (int32_t v : {xmin, xmax, ymin, ymax}) w.WriteInt32(v);
    });
    session().WriteObjectMetric(name, &rect, false);
}

bool PlayerTelemetryGlue::RecordingRegions(uint64_t* now) {
    if (!session().active() || !agent().displayObjectsActive()) return false;
    *now = session().GetTime();
    return true;
}

TelemetryRegionObject* PlayerTelemetryGlue::RegionObjectOf(SObject* object, int32_t unitsPerPixel) {
    // A masked object's partner is its mask; a mask's partner is the object it masks.
    SObject* mask = object->m_maskPartner;
    TelemetryRegionObject* maskObject = nullptr;
    if (mask != nullptr && (object->m_flags & SObject::kIsMask) == 0 && (mask->m_flags & SObject::kIsMask) != 0) {
        m_regionObjects.push_back(std::make_unique<RegionObject>(mask, nullptr, unitsPerPixel));
        maskObject = m_regionObjects.back().get();
    }
    m_regionObjects.push_back(std::make_unique<RegionObject>(object, maskObject, unitsPerPixel));
    return m_regionObjects.back().get();
}

void PlayerTelemetryGlue::OnRegionDrawn(const char* metric, SObject* object, const SRECT& bounds, int32_t unitsPerPixel,
                                        uint64_t start) {
    agent().SendRectMetric(metric, RegionObjectOf(object, unitsPerPixel), bounds, start);
}

void PlayerTelemetryGlue::OnRenderPassDone(uint64_t canvasBytes) {
    // The reported marks go with the pass, and so do the objects that carried them.
    agent().ClearModifiedMarks();
    m_regionObjects.clear();
    m_screenCanvasBytes = canvasBytes;
}
