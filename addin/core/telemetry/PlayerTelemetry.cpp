#include "core/telemetry/PlayerTelemetry.h"

#include <openssl/sha.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/BackgroundThreadPool.h"
#include "core/telemetry/Sampler.h"
#include "platform/PlayerTrace.h"

namespace {

std::atomic<uint32_t> g_instanceCounter{0};

uint32_t NearestKiB(uint64_t bytes) { return static_cast<uint32_t>((bytes + 512) / 1024); }
uint32_t FloorKiB(uint64_t bytes) { return static_cast<uint32_t>(bytes / 1024); }

// Slots of the memory metrics, in the order they are written.
struct MemorySlot {
    int32_t slot;
    const char* name;
};
constexpr MemorySlot kMemorySlots[] = {
    {0, ".mem.total"},
    {1, ".mem.used"},
    {2, ".mem.managed"},
    {3, ".mem.managed.used"},
    {4, ".mem.bytearray"},
    {5, ".mem.bitmap"},
    {13, ".mem.bitmap.source"},
    {9, ".mem.bitmap.cache"},
    {10, ".mem.bitmap.filter"},
    {11, ".mem.bitmap.image"},
    {12, ".mem.bitmap.data"},
    {14, ".mem.bitmap.display"},
    {8, ".mem.script"},
    {6, ".mem.network"},
    {7, ".mem.network.shared"},
    {16, ".mem.otherinstances"},
    {18, ".mem.telemetry.overhead"},
};

}  // namespace

// The process's processor time is the platform's to tell (the script host's telemetry does).
double PlayerTelemetryHost::ProcessCPUTime() { return 0; }
int32_t PlayerTelemetryHost::PhysicalCoreCount() { return GetPhysicalCoreCount(); }

PlayerTelemetry::PlayerTelemetry(PlayerTelemetryHost* host, TelemetrySession* session, const TelemetryConfig& config)
    : m_host(host), m_stage3dAllowed(config.stage3dAllowed), m_displayObjectsAllowed(config.displayObjectsAllowed),
      m_samplerAllowed(config.samplerAllowed), m_cpuCapture(config.cpuCapture), m_session(session),
      m_instanceNumber(g_instanceCounter.fetch_add(1)) {
    m_lastTickTime = m_session->GetTime();
    m_lastCpuTime = m_host->ProcessCPUTime();
    if (Active()) {
        m_session->WriteValue(".player.version", "2020,10,3,64");
        m_session->WriteValue(".player.type", "Standalone");
        m_session->WriteValue(".player.debugger", false);
        m_session->WriteValue(".player.global.date", std::floor(m_host->GlobalsCreatedMillis()));
        m_session->WriteValue(".player.instance", m_instanceNumber);
        if (PlayerTelemetry* root = m_host->RootTelemetry(); root != nullptr && root != this) {
            m_session->WriteValue(".player.root", root->instanceNumber());
        }
        if (m_host->HasMainMovie()) {
            m_session->WriteValue(".player.scriptplayerversion", m_host->ScriptPlayerVersion());
            std::string capabilities = m_host->CapabilitiesString();
            m_session->WriteValue(".platform.capabilities", capabilities.c_str());
        }
        m_session->WriteValue(".platform.cpucount", static_cast<uint32_t>(m_host->PhysicalCoreCount()));
    }
    Update();
    SHA256(reinterpret_cast<const unsigned char*>(config.password.data()), config.password.size(),
           m_passwordDigest.data());
    if (Active()) {
        if (m_cpuCapture) m_session->WriteValue(".tlm.category.start", "cpu");
        m_session->WriteValue(m_stage3dAllowed ? ".tlm.category.enable" : ".tlm.category.disable", "3D");
        m_session->WriteValue(m_samplerAllowed ? ".tlm.category.enable" : ".tlm.category.disable", "sampler");
        m_session->WriteValue(m_displayObjectsAllowed ? ".tlm.category.enable" : ".tlm.category.disable",
                              "displayobjects");
    }
    for (const char* name : {".snapshot.get", ".displayList.get", ".player.gc"}) {
        m_session->RegisterCommandHandler(name, this);
    }
}

PlayerTelemetry::~PlayerTelemetry() {
    for (const char* name : {".snapshot.get", ".displayList.get", ".player.gc"}) {
        m_session->UnregisterCommandHandler(name);
    }
    // Password material does not outlive the object.
    m_passwordDigest.fill(0);
}

void PlayerTelemetry::Update() {
    if (!Active()) return;
    if (Sampler* sampler = m_host->GetSampler(); sampler != nullptr) sampler->Flush();
    SendMemoryMetrics();
    if (!m_cpuCapture) return;
    uint64_t now = m_session->GetTime();
    if (now - m_lastTickTime < kCpuIntervalUs) return;
    double cpu = m_host->ProcessCPUTime();
    double usage =
        (cpu - m_lastCpuTime) / static_cast<double>(now - m_lastTickTime) * 1000000.0 * m_host->PhysicalCoreCount();
    if (!(usage == m_lastCpuUsage)) {
        m_session->WriteValue(".player.cpu", usage);
        m_lastCpuUsage = usage;
    }
    m_lastCpuTime = cpu;
    m_lastTickTime = now;
}

void PlayerTelemetry::SendCachedMetric(int32_t slot, const char* name, uint64_t value) {
    if (slot < 0 || slot >= kCacheSlots) return;
    if (m_metricCache[static_cast<size_t>(slot)] == value) return;
    m_session->WriteValue(name, value);
    m_metricCache[static_cast<size_t>(slot)] = value;
}

void PlayerTelemetry::SendMemoryMetrics() {
    PlayerMemoryFacts f;
    m_host->GetMemoryFacts(f);
    const auto& a = f.bitmapAccounts;
    uint32_t values[kCacheSlots] = {};
    uint32_t bitmap = NearestKiB(a[0] - std::min(a[0], a[15]));
    uint32_t script = 0;
    if (bitmap != 0) {
        script = NearestKiB(a[15]);
        values[11] = NearestKiB(a[1] + a[4] + a[2]);
        values[12] = NearestKiB(a[3]);
        values[10] = NearestKiB(a[5] + a[10] + a[6]);
        values[14] = NearestKiB(a[11]);
        values[9] = NearestKiB(a[12]);
        values[13] = NearestKiB(a[17]);
    }
    uint64_t transportBytes = 0;
    uint32_t telemetry = NearestKiB(m_session->GetOverhead(&transportBytes));
    if (Sampler* sampler = m_host->GetSampler(); sampler != nullptr) telemetry += NearestKiB(sampler->MemorySize());
    uint32_t shared = NearestKiB(f.rtmpBufferBytes + f.socketQueueBytes);
    uint32_t ownNetwork = FloorKiB(f.ownNetworkBytes);
    uint32_t transportKiB = NearestKiB(transportBytes);
    uint32_t network = shared < transportKiB ? ownNetwork : ownNetwork + shared - transportKiB;
    uint64_t extra = uint64_t{network} + telemetry + bitmap + script;
    values[0] = static_cast<uint32_t>(f.heapCommittedPages * 4 + extra);
    values[1] = static_cast<uint32_t>(f.heapUsedPages * 4 + extra);
    values[2] = static_cast<uint32_t>(f.collectorBlocks * 4);
    values[3] = FloorKiB(f.collectedBytesInUse);
    values[4] = FloorKiB(f.byteArrayBytes);
    values[5] = bitmap;
    values[8] = script;
    values[6] = network;
    values[7] = shared;
    values[16] = static_cast<uint32_t>(m_host->OtherInstancesKiB());
    values[18] = telemetry;
    for (const MemorySlot& s : kMemorySlots) SendCachedMetric(s.slot, s.name, values[s.slot]);
}

void PlayerTelemetry::EnableDetailedMetrics(const uint8_t* digest) {
    if (digest != nullptr && std::memcmp(digest, m_passwordDigest.data(), m_passwordDigest.size()) != 0) {
        m_session->WriteValue(".tlm.detailedMetrics.error", "Wrong password");
        return;
    }
    m_detailedMetricsActive = true;
    m_session->WriteValue(".tlm.category.start", "customMetrics");
    if (m_samplerAllowed) {
        m_samplerActive = true;
        m_session->WriteValue(".tlm.category.start", "sampler");
    }
    if (m_stage3dAllowed) {
        m_stage3dActive = true;
        m_session->WriteValue(".tlm.category.start", "3D");
    }
    if (m_displayObjectsAllowed) {
        m_displayObjectsActive = true;
        m_session->WriteValue(".tlm.category.start", "displayobjects");
    }
    if (m_scriptCoreReady && m_host->ResolveToplevel()) {
        Sampler* sampler = m_host->GetSampler();
        if (m_samplerActive && sampler != nullptr) sampler->Start(m_session);
    } else {
        PlayerTrace("Assert failed: PlayerTelemetry::EnableDetailedMetrics before the script core\n");
    }
    m_session->WriteValue(".tlm.detailedMetrics.start", true);
}

bool PlayerTelemetry::HandleCommand(TelemetryRequest& request) {
    if (!request.method) return false;
    const std::string& method = *request.method;
    if (!method.empty() && method[0] == '.') {
        if (method == ".player.gc") {
            m_host->RequestFullCollection();
            return true;
        }
        return false;
    }
    return m_host->HandleScriptCommand(*this, request);
}

void PlayerTelemetry::SendRectMetric(const char* name, TelemetryRegionObject* object, const SRECT& bounds,
                                     uint64_t startTime) {
    if (!Active() || object == nullptr) return;
    int32_t r[4] = {0, 0, 0, 0};
    if (bounds.xmin == SRECT::kEmptyMarker) {
        if (m_lastRegionTime < startTime) return;
    } else {
        int32_t ox = 0;
        int32_t oy = 0;
        if (!m_offsetStack.empty()) std::tie(ox, oy) = m_offsetStack.back();
        int32_t d = object->TwipsPerPixel();
        if (d == 0) d = 1;
        auto div = [d](int32_t offset, int32_t v) {
            int64_t sum =
                static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(v)));
            return static_cast<int32_t>(sum / d);
        };
        r[0] = div(ox, bounds.xmin);
        r[1] = div(ox, bounds.xmax);
        r[2] = div(oy, bounds.ymin);
        r[3] = div(oy, bounds.ymax);
    }
    std::optional<std::string> instanceName = object->InstanceName();
    std::string symbol = object->SymbolName();
    bool modified = object->TelemetryModified();
    if (modified) {
        m_modifiedObjects.push_back(object);
    } else if (TelemetryRegionObject* mask = object->Mask(); mask != nullptr && mask->TelemetryModified()) {
        m_modifiedObjects.push_back(mask);
        modified = true;
    }
    auto region = MakeRecord(TelemetryClasses::Region(), [&](TelemetryAmfWriter& w) {
        for (int32_t v : r) w.WriteInt32(v);
        w.WriteString(instanceName ? instanceName->c_str() : nullptr);
        w.WriteString(symbol.c_str());
        w.WriteBool(modified);
    });
    // The region objects are transient values, but their traits are cached like any class.
    m_session->WriteSpanValue(name, startTime, &region, true, false);
    m_lastRegionTime = startTime;
}

void PlayerTelemetry::PushSurfaceOffset(int64_t x, int64_t y) {
    int32_t ox = 0;
    int32_t oy = 0;
    if (!m_offsetStack.empty()) std::tie(ox, oy) = m_offsetStack.back();
    m_offsetStack.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(ox)),
                               static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(oy)));
}

void PlayerTelemetry::PopSurfaceOffset() {
    if (!m_offsetStack.empty()) m_offsetStack.pop_back();
}

void PlayerTelemetry::ResetRegions() {
    m_offsetStack.clear();
    m_modifiedObjects.clear();
}

void PlayerTelemetry::ClearModifiedMarks() {
    m_offsetStack.clear();
    for (auto it = m_modifiedObjects.rbegin(); it != m_modifiedObjects.rend(); ++it) (*it)->ClearTelemetryModified();
    m_modifiedObjects.clear();
}

void PlayerTelemetry::RegisterScriptCommand(const std::string& name, const void* owner) {
    m_scriptCommandOwners[name] = owner;
    m_session->RegisterCommandHandler(name.c_str(), this);
}

void PlayerTelemetry::UnregisterScriptCommand(const std::string& name) {
    if (m_scriptCommandOwners.erase(name) == 0) return;
    m_session->UnregisterCommandHandler(name.c_str());
}

bool PlayerTelemetry::FindScriptCommandOwner(const std::string& name, const void** owner) const {
    auto it = m_scriptCommandOwners.find(name);
    if (it == m_scriptCommandOwners.end()) return false;
    if (owner != nullptr) *owner = it->second;
    return true;
}

void PlayerTelemetry::OnConnectionLost() {
    Sampler* sampler = m_host->GetSampler();
    if (m_samplerActive && sampler != nullptr && m_host->ResolveToplevel()) sampler->Stop();
}
