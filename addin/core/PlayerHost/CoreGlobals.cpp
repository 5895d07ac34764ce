#include "core/PlayerHost/CoreGlobals.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/BackgroundThreadPool.h"
#include "core/ByteRecordTable.h"
#include "core/CharsetTable.h"
#include "core/CoreFileSystem.h"
#include "core/CoreServicesHost.h"
#include "core/PlayerHost/HostPlayerServices.h"
#include "core/PlayerHost/PlatformHook.h"
#include "core/RuntimeLog.h"
#include "core/Security/LocalTrustFlag.h"
#include "core/Settings/SettingsFiles.h"
#include "core/ThreadHeapEntry.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformRandom.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

namespace {
constexpr int kManagedCollectorSize = 512;
constexpr int kDefaultCollectorSize = 256;
constexpr size_t kRandomPoolSize = 64;
constexpr int kBitsPerPixel = 32;
constexpr uint64_t kRuntimeHeapInitialPages = 512;
constexpr int32_t kOutOfMemoryExitStatus = 128;
unsigned char g_randomPool[kRandomPoolSize];
// Players are made on any thread; one of them sets up the page heap again after an abort took it
// down. Taken before the heap's own locks.
std::mutex g_heapSetUpLock;

// The runtime's page heap: 512 pages a partition to start, and an exhausted heap ends the process
// with its out-of-memory status.
zvm::GCHeapConfig RuntimeHeapConfig() {
    zvm::GCHeapConfig config;
    config.initialSize = kRuntimeHeapInitialPages;
    config.oomExitStatus = kOutOfMemoryExitStatus;
    return config;
}

void SetUpHeap() {
    std::lock_guard<std::mutex> lock(g_heapSetUpLock);
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(RuntimeHeapConfig());
}
}  // namespace

class CoreGlobals::MemoryListener : public zvm::OOMCallback {
public:
    explicit MemoryListener(CoreGlobals& globals) : m_globals(globals) {}
    // Runs with the heap's lock released.
    void memoryStatusChange(zvm::MemoryStatus, zvm::MemoryStatus to) override {
        zvm::GCHeap* heap = zvm::GCHeap::instance();
        if (to == zvm::MemoryStatus::SoftLimit && heap != nullptr && heap->status() == zvm::MemoryStatus::SoftLimit)
            heap->decommitFreePages();
        else if (to == zvm::MemoryStatus::Abort)
            m_globals.m_heapAbort.store(true);
    }

private:
    CoreGlobals& m_globals;
};

TMutex CoreGlobals::s_registryLock;

namespace {
// The launch mode's text, under its own lock: the application sets it once at start-up, script
// reads it at any time.
std::mutex g_launchModeLock;
std::string& LaunchModeText() {
    static std::string text = "Normal";
    return text;
}
}  // namespace

std::string CoreGlobals::LaunchMode() {
    std::lock_guard<std::mutex> hold(g_launchModeLock);
    return LaunchModeText();
}

void CoreGlobals::SetLaunchMode(const std::string& mode) {
    std::lock_guard<std::mutex> hold(g_launchModeLock);
    LaunchModeText() = mode;
}
PauseClock CoreGlobals::s_pauseClock;
std::atomic<CoreGlobals*> CoreGlobals::s_instance{nullptr};

CoreGlobals::CoreGlobals() { HostPlayerServices::Install(); }

CoreGlobals::~CoreGlobals() {
    if (m_soundMix != nullptr && s_hooks.destroySoundMix != nullptr) s_hooks.destroySoundMix(m_soundMix);
    DeleteCharsetTable(m_charsetTable);
}

void CoreGlobals::InitGC() {
    if (m_playerCount.load() != 0) ZORVEL_ASSERT_FAILED();
    m_startTime = GetCurrentTimeMillis();
    if (m_managesHeap) {
        m_collectorSize = kManagedCollectorSize;
        SetUpHeap();
    }
    // Every thread of the runtime runs its entry inside the page heap from now on.
    InstallThreadHeapEntry();
    // The script VM's random pool; without a random source nothing here is safe to run.
    if (!GetCryptoRandomBytes(g_randomPool, sizeof g_randomPool)) std::abort();
    if (!m_globalsLock) {
        m_globalsLock = std::make_unique<TMutex>();
        if (!m_globalsLock->initialised()) ZORVEL_ASSERT_FAILED();
    }
    m_registry.reset();
    m_memoryListener.reset();
    m_heapAbort.store(false);
    m_settings.heapSoftLimitPages = 0;
    m_settings.heapHardLimitPages = 0;
}

void CoreGlobals::Shutdown() {
    const bool playersLive = m_playerCount.load() != 0;
    if (playersLive) ZORVEL_ASSERT_FAILED();
    m_globalsLock.reset();
    // A live player's collector still has its pages in the heap: it stays until the next shutdown.
    if (m_managesHeap && !playersLive) {
        std::lock_guard<std::mutex> lock(g_heapSetUpLock);
        zvm::GCHeap::destroy();
    }
}

void CoreGlobals::AddPlayer() {
    TMutexLocker locker(m_globalsLock.get());
    if (m_playerCount.load() == 0) StartUp();
    m_playerCount.fetch_add(1);
}

void CoreGlobals::RemovePlayer() {
    TMutexLocker locker(m_globalsLock.get());
    if (m_playerCount.fetch_sub(1) == 1) {
        // The mixer goes first: its device thread may still call into the players' services.
        if (m_soundMix != nullptr && s_hooks.destroySoundMix != nullptr) s_hooks.destroySoundMix(m_soundMix);
        m_soundMix = nullptr;
        TearDown();
    }
}

CoreSoundMix* CoreGlobals::GetSoundMix() {
    // Before InitGC there is no globals mutex; the registry lock then serialises the first use.
    TMutexLocker locker(m_globalsLock ? m_globalsLock.get() : &s_registryLock);
    if (m_soundMix == nullptr && s_hooks.makeSoundMix != nullptr) m_soundMix = s_hooks.makeSoundMix(&m_soundLock);
    return m_soundMix;
}

CoreSoundMix* CoreGlobals::ExistingSoundMix() {
    TMutexLocker locker(m_globalsLock ? m_globalsLock.get() : &s_registryLock);
    return m_soundMix;
}

void CoreGlobals::StartUp() {
    // A shell that said nothing gets local content held to its sandbox.
    if (!LocalTrustFlag::IsSet(m_localTrust)) LocalTrustFlag::Set(m_localTrust, true);
    // The players hold the page heap: an abort does not tear it down under them.
    zvm::GCHeap* heap = zvm::GCHeap::instance();
    if (heap != nullptr) {
        std::lock_guard<std::mutex> instance(zvm::GCHeap::instanceLock());
        ++heap->holdCount;
    }
    if (m_host) m_host->CreateDeferredDeleteList();
    {
        TMutexLocker registry(&s_registryLock);
        m_registry = std::make_unique<PlayerRegistry>();
    }
    if (heap != nullptr) {
        m_memoryListener = std::make_unique<MemoryListener>(*this);
        heap->addOOMCallback(m_memoryListener.get());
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
    if (m_logFileSystem)
        ZORVEL_ASSERT_FAILED();
    else
        m_logFileSystem = NewFileSystem();
    StartLogFile(m_logFileSystem.get());
    if (m_host) m_host->AcquireMediaSdkRoot();
    m_settings.networkRequestTimeoutMs = 0;
}

void CoreGlobals::TearDown() {
    if (zvm::GCHeap* heap = zvm::GCHeap::instance()) {
        std::lock_guard<std::mutex> instance(zvm::GCHeap::instanceLock());
        if (heap->holdCount > 0) --heap->holdCount;
    }
    if (m_host) m_host->ReleaseGlyphCaches();
    if (m_host) m_host->DrainDeferredDeletes();
    if (m_host) m_host->DestroyCaptureServices();
    StopPlatform();
    PlayerTrace("Destroying core globals.\n");
    if (m_memoryListener) {
        if (zvm::GCHeap* heap = zvm::GCHeap::instance()) heap->removeOOMCallback(m_memoryListener.get());
        m_memoryListener.reset();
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
    ReleaseSupportVerifier();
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

CorePlayer* CreatePlayerInstance(CoreGlobals* globals, zvm::GC* gc, void* argument) {
    if (globals->managesHeap()) SetUpHeap();
    CorePlayer* player = nullptr;
    zvm::GC* created = nullptr;
    // An out-of-memory abort ends the body early; runInHeap then answers false.
    const bool completed = zvm::runInHeap([&] {
        globals->AddPlayer();
        if (gc == nullptr) {
            const AdminSettings& s = globals->settings();
            zvm::GCConfig config;
            config.initialSize = static_cast<uint32_t>(globals->collectorSizeParameter());
            config.drc = s.deferredRefCounting;
            config.validation = s.enableIncrementalValidation;
            if (!s.incrementalGC) config.mode = zvm::GCConfig::kNonIncremental;
            gc = created = new zvm::GC(zvm::GCHeap::instance(), config);
        }
        globals->ClearHeapAbort();
        {
            zvm::GCThreadScope scope(gc);
            CoreServicesHost* host = globals->servicesHost();
            if (host != nullptr) player = host->CreatePlayer(*globals, gc, argument);
        }
        if (player == nullptr) delete created;
        globals->RemovePlayer();
    });
    return completed ? player : nullptr;
}

void DestroyPlayerInstance(CoreGlobals* globals, CorePlayer* player, zvm::GC* gc) {
    if (player == nullptr) return;
    if (globals->servicesHost() != nullptr) globals->servicesHost()->DestroyPlayer(player);
    if (globals->managesHeap() && gc != nullptr) delete gc;
}
