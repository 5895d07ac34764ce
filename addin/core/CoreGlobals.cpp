#include "core/CoreGlobals.h"

#include <cstdlib>
#include <cstring>

#include "core/BackgroundThreadPool.h"
#include "core/ByteRecordTable.h"
#include "core/CharsetTable.h"
#include "core/CoreFileSystem.h"
#include "core/CoreServicesHost.h"
#include "core/PlatformHook.h"
#include "core/RuntimeLog.h"
#include "standins/GC.h"
#include "standins/GCHeap.h"
#include "standins/HeapEnterFrame.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformRandom.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kManagedCollectorSize = 512;
constexpr int kDefaultCollectorSize = 256;
constexpr int kMemoryPressure = 2;
constexpr int kMemoryAbort = 3;
constexpr size_t kRandomPoolSize = 64;
constexpr int kBitsPerPixel = 32;
unsigned char g_randomPool[kRandomPoolSize];
}  // namespace

TMutex CoreGlobals::s_registryLock;
PauseClock CoreGlobals::s_pauseClock;
std::atomic<CoreGlobals*> CoreGlobals::s_instance{nullptr};

CoreGlobals::CoreGlobals() = default;

CoreGlobals::~CoreGlobals() { DeleteCharsetTable(m_charsetTable); }

void CoreGlobals::InitGC() {
    if (m_playerCount.load() != 0) ZORVEL_ASSERT_FAILED();
    GCHeap::InitSpinLock();
    m_startTime = GetCurrentTimeMillis();
    if (m_managesHeap) {
        m_collectorSize = kManagedCollectorSize;
        GCHeap::Init();
    }
    // The script VM's random pool; without a random source nothing here is safe to run.
    if (!GetCryptoRandomBytes(g_randomPool, sizeof g_randomPool)) std::abort();
    if (!m_globalsLock) {
        HeapEnterFrame frame;
        m_globalsLock = std::make_unique<TMutex>();
        if (!m_globalsLock->initialised()) ZORVEL_ASSERT_FAILED();
    }
    m_registry.reset();
    m_memoryListener = false;
    m_heapAbort.store(false);
    m_settings.heapSoftLimitPages = 0;
    m_settings.heapHardLimitPages = 0;
}

void CoreGlobals::Shutdown() {
    if (m_playerCount.load() != 0) ZORVEL_ASSERT_FAILED();
    m_globalsLock.reset();
    if (m_managesHeap) {
        GCHeap::Destroy();
        GCHeap::ResetSpinLock();
    }
}

void CoreGlobals::AddPlayer() {
    TMutexLocker locker(m_globalsLock.get());
    if (m_playerCount.load() == 0) StartUp();
    m_playerCount.fetch_add(1);
}

void CoreGlobals::RemovePlayer() {
    TMutexLocker locker(m_globalsLock.get());
    if (m_playerCount.fetch_sub(1) == 1) TearDown();
}

void CoreGlobals::StartUp() {
    GCHeap* heap = GCHeap::GetGCHeap();
    if (heap != nullptr) heap->AddExternalUser();
    if (m_host) m_host->CreateDeferredDeleteList();
    {
        TMutexLocker registry(&s_registryLock);
        m_registry = std::make_unique<PlayerRegistry>();
    }
    if (heap != nullptr) {
        heap->addOOMCallback(&CoreGlobals::OnMemoryStatus, this);
        m_memoryListener = true;
    }
    m_threadPool = std::make_unique<BackgroundThreadPool>(this);
    if (m_host) m_host->CreateThreadPool();
    if (m_host) m_host->CreateCaptureManagers();
    if (m_host) m_host->CreateNetworkChangeDetector();
    m_trustLock = std::make_unique<TMutex>();
    m_settings.Reset();
    m_collectorSize = kDefaultCollectorSize;
    m_trust = TrustState();
    if (m_host) m_host->CreateToastWindow();
    m_byteRecords = std::make_unique<ByteRecordTable>();
    StartPlatform();
    if (m_host) m_host->CreateAudioOutputManager();
    if (m_hook == nullptr) {
        m_ownedHook = std::make_unique<PlatformHook>(*this);
        m_hook = m_ownedHook.get();
    }
    if (m_logFileSystem) ZORVEL_ASSERT_FAILED();
    else m_logFileSystem = NewFileSystem();
    StartLogFile(m_logFileSystem.get());
    if (m_host) m_host->AcquireMediaSdkRoot();
    m_settings.networkRequestTimeoutMs = 0;
}

void CoreGlobals::TearDown() {
    if (GCHeap* heap = GCHeap::GetGCHeap()) heap->RemoveExternalUser();
    if (m_host) m_host->ReleaseGlyphCaches();
    if (m_host) m_host->DrainDeferredDeletes();
    if (m_host) m_host->DestroyCaptureServices();
    StopPlatform();
    PlayerTrace("Destroying core globals.\n");
    if (m_memoryListener) {
        if (GCHeap* heap = GCHeap::GetGCHeap()) heap->removeOOMCallback(&CoreGlobals::OnMemoryStatus, this);
        m_memoryListener = false;
    }
    {
        TMutexLocker registry(&s_registryLock);
        m_registry.reset();
    }
    if (m_host) m_host->FreeDeferredDeleteList();
    if (m_host) m_host->ReleaseMediaSdkRoot();
    if (m_host) m_host->DestroyThreadPool();
    m_threadPool.reset();
    m_trustLock.reset();
    m_settings.Reset();
    m_trust = TrustState();
    m_supportReport.clear();
    m_byteRecords.reset();
    std::memset(m_localTrust, 0, sizeof m_localTrust);
    if (m_ownedHook) {
        m_hook = nullptr;
        m_ownedHook.reset();
    }
    if (m_host) m_host->DestroyToastWindow();
    if (m_host) m_host->StopLogFile();
    StopLogFile();
    CloseTraceStream();
    m_logFileSystem.reset();
}

void CoreGlobals::OnMemoryStatus(void* user, int status) {
    auto* globals = static_cast<CoreGlobals*>(user);
    GCHeap* heap = GCHeap::GetGCHeap();
    if (status == kMemoryPressure && heap != nullptr && heap->memoryStatus() == kMemoryPressure) heap->Decommit();
    else if (status == kMemoryAbort) globals->m_heapAbort.store(true);
}

void CoreGlobals::RegisterPlayer(CorePlayer* player) {
    TMutexLocker locker(&s_registryLock);
    if (!m_registry) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_registry->BeginIteration();
    m_registry->Add(player);
    m_registry->EndIteration();
}

void CoreGlobals::UnregisterPlayer(CorePlayer* player) {
    TMutexLocker locker(&s_registryLock);
    if (!m_registry) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_registry->BeginIteration();
    m_registry->Remove(player);
    m_registry->EndIteration();
}

bool CoreGlobals::IsPlayerRegistered(const CorePlayer* player) {
    TMutexLocker locker(&s_registryLock);
    return m_registry && m_registry->Contains(player);
}

CorePlayer* CoreGlobals::GetFirstRegisteredPlayer() {
    TMutexLocker locker(&s_registryLock);
    return m_registry ? m_registry->First() : nullptr;
}

void CoreGlobals::SetWindowPlacement(bool flag, int value) {
    m_windowPlacement = flag;
    m_windowPlacementValue = flag ? value : 0;
}

HashTable* CoreGlobals::GetCharsetTable() {
    TMutexLocker locker(m_globalsLock.get());
    if (m_charsetTable == nullptr) m_charsetTable = BuildCharsetTable();
    return m_charsetTable;
}

int CoreGlobals::BitBufferBitsPerPixel(int format) {
    if (format == 0 || format == 1) return kBitsPerPixel;
    ZORVEL_ASSERT_FAILED();
    return 0;
}

CorePlayer* CreatePlayerInstance(CoreGlobals* globals, GC* gc, void* argument) {
    GCHeap::LockSpin();
    if (GCHeap::GetGCHeap() == nullptr && globals->managesHeap()) GCHeap::Init();
    const bool refused = GCHeap::shouldNotEnter();
    GCHeap::UnlockSpin();
    if (refused) return nullptr;

    HeapEnterFrame frame;
    MemProtectScope deferredFrees;
    globals->AddPlayer();
    GC* created = nullptr;
    if (gc == nullptr) {
        const AdminSettings& s = globals->settings();
        GCConfig config;
        config.sizeParameter = globals->collectorSizeParameter();
        config.deferredRefCounting = s.deferredRefCounting;
        config.validation = s.enableIncrementalValidation;
        if (!s.incrementalGC) config.mode = GCConfig::kModeNonIncremental;
        gc = created = new GC(config);
    }
    globals->ClearHeapAbort();
    CorePlayer* player = nullptr;
    {
        GCThreadScope scope(gc);
        CoreServicesHost* host = globals->servicesHost();
        if (host != nullptr) player = host->CreatePlayer(*globals, gc, argument);
    }
    if (player == nullptr) delete created;
    globals->RemovePlayer();
    return player;
}

void DestroyPlayerInstance(CoreGlobals* globals, CorePlayer* player, GC* gc) {
    if (player == nullptr) return;
    if (globals->servicesHost() != nullptr) globals->servicesHost()->DestroyPlayer(player);
    if (globals->managesHeap() && gc != nullptr) delete gc;
}
