#include "zvmglue/host/PlayerZvmCore.h"

#include "core/PlayerHost/CoreGlobals.h"

#include <optional>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/Settings/AdminSettings.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/builtin/BuiltinLibrary.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "vm/exec/ExecManager.h"
#include "vm/jit/JitCompiler.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/NetMonitorRegistry.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglueNatives.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kWatchdogThreadKind = 20;
// 768 blocks of 4096 bytes.
constexpr uint32_t kCollectionLowerLimitPages = 768;

uintptr_t stackPointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

}  // namespace

// ---- The console stream.

void ConsoleLineBuffer::writeCString(const char* text) {
    if (text == nullptr) return;
    write(text, static_cast<int32_t>(std::char_traits<char>::length(text)), 0);
}

void ConsoleLineBuffer::write(const void* chars, int32_t count, int32_t width) {
    if (chars == nullptr || count <= 0) return;
    if (width == 0) {
        const auto* bytes = static_cast<const char*>(chars);
        for (int32_t i = 0; i < count; ++i) {
            // A NUL ends the write; the bytes are UTF-8 already.
            if (bytes[i] == '\0') return;
            if (bytes[i] == '\n') {
                append('\n');
            } else {
                m_line.push_back(bytes[i]);
            }
        }
        return;
    }
    const auto* units = static_cast<const char16_t*>(chars);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t unit = units[i];
        if (unit == 0) return;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        append(unit);
    }
}

void ConsoleLineBuffer::append(uint32_t c) {
    if (c == '\n') {
        std::string line;
        line.swap(m_line);
        if (m_sink) m_sink(line);
        return;
    }
    if (c < 0x80) {
        m_line.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        m_line.push_back(static_cast<char>(0xC0 | (c >> 6)));
        m_line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        m_line.push_back(static_cast<char>(0xE0 | (c >> 12)));
        m_line.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        m_line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        m_line.push_back(static_cast<char>(0xF0 | (c >> 18)));
        m_line.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        m_line.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        m_line.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// ---- Creation and destruction.

void PlayerZvmCore::RunPackageTurn(void (*ScriptHostPackage::*turn)(PlayerZvmCore*)) {
    for (const ScriptHostPackage* package : ScriptHostPackageCatalog()) {
        if (package->*turn != nullptr) (package->*turn)(this);
    }
}

std::unique_ptr<HostPackageState>* PlayerZvmCore::PackageSlot(const ScriptHostPackage& package) const {
    const auto catalog = ScriptHostPackageCatalog();
    for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i] == &package) return &m_packageStates[i];
    }
    ZORVEL_ASSERT_FAILED();
    return nullptr;
}

HostPackageState* PlayerZvmCore::packageState(const ScriptHostPackage& package) const {
    std::unique_ptr<HostPackageState>* slot = PackageSlot(package);
    return slot != nullptr ? slot->get() : nullptr;
}

void PlayerZvmCore::setPackageState(const ScriptHostPackage& package, std::unique_ptr<HostPackageState> state) {
    if (std::unique_ptr<HostPackageState>* slot = PackageSlot(package)) *slot = std::move(state);
}

PlayerZvmCore::PlayerZvmCore(CorePlayer* player, zvm::GC* gc, const PlayerZvmSettings& settings)
    : ZvmCore(gc, 1), m_player(player), m_settings(settings), m_watchdog(kWatchdogThreadKind) {
    coverHostFields(sizeof(PlayerZvmCore));
    // The process installed the packages' hooks before its first host (InstallScriptHostHooks).
    ZORVEL_ASSERT(s_hooks.dispatchUncaughtError != nullptr);
    for (int32_t i = 0; i < kPlayerConstantNameCount; ++i)
        m_constantNames[i] = internConstantString(kPlayerConstantNames[i]);
    if (m_settings.scriptTimeoutMs < 0) m_settings.scriptTimeoutMs = 0;
    if (m_settings.scriptTimeoutMs > kMaxScriptTimeoutMs) m_settings.scriptTimeoutMs = kMaxScriptTimeoutMs;
    ApplySettings();
    // No collection cycle starts while the heap is below 3 MiB.
    gc->policy().setLowerLimit(kCollectionLowerLimitPages);
    m_netMonitors = std::make_unique<NetMonitorRegistry>(this, gc);
    m_consoleStream = new (gc) PlayerConsoleStream([this](const std::string& line) { ConsoleLine(line); });
    setConsoleStream(m_consoleStream);
    // The player's frame and idle steps reach the host through its hooks.
    if (m_player != nullptr && m_player->frameHooks == nullptr) m_player->frameHooks = this;
    RunPackageTurn(&ScriptHostPackage::attach);
}

PlayerZvmCore::~PlayerZvmCore() {
    m_tearingDown = true;
    RunPackageTurn(&ScriptHostPackage::leave);
    RunPackageTurn(&ScriptHostPackage::teardown);
    // Every interval of the movies whose script ran here is cancelled, whoever made it; the
    // running script timers stop with the events package's state below.
    if (m_player != nullptr) {
        for (int32_t i = 0; i < m_scriptDomainCount; ++i) {
            PlayerToplevel* domainToplevel = m_scriptDomains[i].toplevel;
            if (domainToplevel != nullptr && domainToplevel->HasLiveMovie())
                domainToplevel->ClearMovieIntervals(m_player->intervals);
        }
        if (m_toplevel != nullptr && toplevel()->HasLiveMovie()) toplevel()->ClearMovieIntervals(m_player->intervals);
    }
    // Top down: a package's state may still use the states of those below it as it goes.
    for (size_t i = ScriptHostPackageCatalog().size(); i-- > 0;) m_packageStates[i].reset();
    if (m_player != nullptr && m_player->frameHooks == this) m_player->frameHooks = nullptr;
    m_broadcasts = nullptr;
    m_removals = nullptr;
    m_frameScriptClips = nullptr;
    if (m_watchdog.IsRunning()) {
        {
            std::lock_guard<std::mutex> hold(m_timeoutLock);
            m_watchdogSignalled = true;
        }
        m_watchdogEvent.notify_all();
        m_watchdog.RequestStop();
        m_watchdog.Stop(kWatchdogStopMs);
    }
    setConsoleStream(nullptr);
    m_consoleStream = nullptr;
    m_toplevel = nullptr;
    m_playerScript = nullptr;
    m_deferredCount = 0;
    // Objects the collector frees after this find no list to leave.
    while (m_legacyMovies != nullptr) UnlinkLegacyMovieObject(m_legacyMovies);
}

PlayerZvmSettings PlayerZvmSettings::FromAdmin(const AdminSettings& admin, bool mainPlayer) {
    PlayerZvmSettings s;
    // The record keeps the VM's run mode (0 mixed, 1 compile all, 2 interpret only).
    s.jit = admin.as3JitCode == kRunInterpretOnly ? 0 : admin.as3JitCode == kRunCompileAll ? 2 : 1;
    s.osr = admin.as3Osr;
    s.cse = admin.as3Cse;
    s.inlining = admin.as3Inline;
    s.hardening = admin.as3Hardening;
    s.profileLevel = admin.as3Prof;
    s.sse = admin.as3Sse;
    s.cacheSizeBindings = admin.cacheSizeBindings;
    s.cacheSizeMetadata = admin.cacheSizeMetadata;
    s.cacheSizeMethods = admin.cacheSizeMethods;
    s.mainPlayer = mainPlayer;
    return s;
}

void PlayerZvmCore::ApplySettings() {
    VmConfig& config = vmConfig();
    switch (m_settings.jit) {
    case 0: config.runMode = kRunInterpretOnly; break;
    case 1: config.runMode = kRunMixed; break;
    case 2: config.runMode = kRunCompileAll; break;
    default:
        ZORVEL_ASSERT_FAILED();
        config.runMode = kRunMixed;
        break;
    }
    PlayerTrace("JIT mode: %d\n", static_cast<int>(config.runMode));
    if (m_settings.osr == 0) {
        PlayerTrace("JIT OSR disabled (supersedes opt-in)\n");
        config.osrEnabled = false;
        config.osrThreshold = 0;
    } else if (m_settings.osr > 0) {
        config.osrThreshold = static_cast<uint32_t>(m_settings.osr);
    }
    PlayerTrace("JIT OSR threshold (default): %u\n", config.osrThreshold);
    if (!m_settings.cse) config.jitFlags = static_cast<uint16_t>(config.jitFlags & ~VmConfig::kJitCse);
    PlayerTrace("JIT CSE: %s\n", m_settings.cse ? "on" : "off");
    config.inlining = m_settings.inlining;
    PlayerTrace("JIT inlining: %s\n", m_settings.inlining ? "on" : "off");
    if (m_settings.hardening) {
        config.jitFlags = static_cast<uint16_t>(config.jitFlags | VmConfig::kJitHardening);
    } else {
        config.jitFlags = static_cast<uint16_t>(config.jitFlags & ~VmConfig::kJitHardening);
    }
    PlayerTrace("JIT hardening: %s\n", m_settings.hardening ? "on" : "off");
    if (m_settings.profileLevel >= 0) config.profileLevel = static_cast<uint32_t>(m_settings.profileLevel);
    PlayerTrace("JIT profile level: %u\n", config.profileLevel);
    if (!m_settings.sse) config.jitFlags = static_cast<uint16_t>(config.jitFlags & ~VmConfig::kJitSse);
    PlayerTrace("Cache Sizes: bindings %d, metadata %d, methods %d\n", m_settings.cacheSizeBindings,
                m_settings.cacheSizeMetadata, m_settings.cacheSizeMethods);
    auto clampSize = [](int32_t size) { return static_cast<uint16_t>(size < 0 ? 0 : size > 0xFFFF ? 0xFFFF : size); };
    setCacheSizes(clampSize(m_settings.cacheSizeBindings), clampSize(m_settings.cacheSizeMetadata),
                  clampSize(m_settings.cacheSizeMethods));
}

bool PlayerZvmCore::Init() {
    if (m_toplevel != nullptr) return true;
    // The loader's type model of this engine while it lives.
    m_typeModel = std::make_unique<TraitsTypeModel>(this);
    m_builtinNatives = zvmbuiltin::newBuiltinInitializer(this);
    setBuiltinNatives(m_builtinNatives.get());
    if (vmConfig().runMode != kRunInterpretOnly) m_jit = std::make_unique<JitCompiler>(this);
    std::string fault;
    bool ok = Guarded(
        this,
        [&] {
            initBuiltinPool();
            if (m_jit != nullptr) static_cast<ExecManager*>(executionManager())->setCompiler(m_jit.get());
            m_toplevel = PlayerToplevelOf(initTopLevel(this));
            DomainEnv* builtinEnv = m_contexts.front()->domainEnv;
            m_playerDomain = Domain::newDomain(this, builtinDomain());
            m_playerEnv = DomainEnv::newDomainEnv(this, m_playerDomain, builtinEnv);
            m_playerEnv->setToplevel(m_toplevel);
            ExecContext* context = newCodeContext(m_playerEnv, &defaultBugCompatibility());
            MethodBinding* entry = handleActionBlock(zvmglueAbc, zvmglueAbcSize, m_toplevel, m_playerDomain,
                                                     &zvmglue::kLibrary, context, kUnversioned);
            m_playerScript = static_cast<ScriptBinding*>(entry);
            m_playerScript->ensureInitialized();
            m_toplevel->SetPlayerClasses(ClassTable::create(gc(), m_toplevel, m_playerScript, zvmglue::kClassCount));
            MakeContentDomain();
            m_librariesLoaded = true;
        },
        [&](Exception* exception) {
            String* text = exception != nullptr ? safeString(exception->value()) : nullptr;
            fault = text != nullptr ? std::string(StringUtf8Buffer(text).c_str()) : "unknown error";
        });
    if (!ok) {
        PlayerTrace("Script host: the player library failed to load: %s\n", fault.c_str());
        m_toplevel = nullptr;
        return false;
    }
    if (m_settings.mainPlayer) m_watchdog.Start(&WatchdogEntry, this, 0, "ScriptTimeout");
    // A player of a process whose globals read the user's files takes its telemetry from them.
    if (m_player != nullptr) {
        CoreGlobals* globals = m_player->globals() != nullptr ? m_player->globals() : CoreGlobals::Instance();
        if (globals != nullptr && globals->logFileSystem() != nullptr)
            StartTelemetryFromConfiguration(*globals->logFileSystem());
    }
    return true;
}

void PlayerZvmCore::MakeContentDomain() {
    m_contentDomain = Domain::newDomain(this, m_playerDomain);
    m_contentEnv = DomainEnv::newDomainEnv(this, m_contentDomain, m_playerEnv);
    m_contentEnv->setToplevel(m_toplevel);
    m_contentContext = newCodeContext(m_contentEnv, &defaultBugCompatibility());
}

ExecutionManager* PlayerZvmCore::createExecutionManager() { return new ExecManager(this); }

Toplevel* PlayerZvmCore::createToplevel(AbcScope* scope) { return new (gc()) PlayerToplevel(scope); }

ExecContext* PlayerZvmCore::newCodeContext(DomainEnv* env, const CompatFlags* compat) {
    m_contexts.push_back(std::make_unique<ExecContext>(ExecContext{compat, kUnversioned, env}));
    return m_contexts.back().get();
}

ClassClosure* PlayerZvmCore::GetPlayerClass(uint32_t classId) {
    return m_toplevel != nullptr ? toplevel()->GetPlayerClass(classId) : nullptr;
}

Traits* PlayerZvmCore::GetClassTraits(uint32_t classId) {
    return m_toplevel != nullptr ? toplevel()->GetClassTraits(classId) : nullptr;
}

// ---- Compatibility records.

uint64_t PlayerZvmCore::PlayerCompatWord(int32_t level) {
    // The mask of the highest row the level reaches.
    // clang-format off
    static constexpr std::pair<int32_t, uint64_t> kRows[] = {
        {29, 0x3FFFFFFFFFFFull}, {17, 0x1FFFFFFFFFFFull}, {13, 0xFFFFFFFFFFFull}, {11, 0x7FFFFFFFFFFull},
        {10, 0x3FFFFFFFFFFull},  {9, 0xFFFFFFFFFFull},    {8, 0x7FFFFFFFFFull},   {7, 0x1FFFFFFFFFull},
        {6, 0x1FFFFFFFFull},     {5, 0x7FFFFFFull},       {4, 0x7FFFFull},        {3, 0x7Full},
        {2, 0x3Full},
    };
    // clang-format on
    for (const auto& [from, mask] : kRows) {
        if (level >= from) return mask;
    }
    return 0;
}

PlayerCompatFlags::PlayerCompatFlags(int32_t level)
    : CompatFlags(level), playerWord(PlayerZvmCore::PlayerCompatWord(level)) {}

CompatFlags* PlayerZvmCore::newCompatFlags(int32_t level) {
    void* memory = gc()->alloc(sizeof(PlayerCompatFlags), zvm::kGCZero);
    return ::new (memory) PlayerCompatFlags(level);
}

// ---- API versions.

int32_t PlayerZvmCore::DefaultApiVersionFor(int32_t apiOverride, int32_t dwzVersion) {
    if (apiOverride != kUnversioned) return apiOverride;
    if (dwzVersion <= 0) ZORVEL_ASSERT_FAILED();
    if (dwzVersion <= 8) {
        PlayerTrace("Unlikely DWZ version (for AS3-enabled code) %d, assuming DWZ9...\n", dwzVersion);
        return 0;
    }
    if (dwzVersion == 9) return 0;
    if (dwzVersion == 10) return 7;
    if (dwzVersion == 11) return 10;
    if (dwzVersion <= 39) return 2 * dwzVersion - 12;
    PlayerTrace("Unknown DWZ version (for AS3-enabled code) %d, assuming highest known DWZ version...\n", dwzVersion);
    return 66;
}

int32_t PlayerZvmCore::getDefaultApiVersion() {
    // A host without a player runs unversioned content.
    if (m_player == nullptr) return m_settings.apiVersionOverride;
    return DefaultApiVersionFor(m_settings.apiVersionOverride, m_player->GetCurrentDwzVersion());
}

// ---- The console.

void PlayerZvmCore::ConsoleLine(const std::string& line) {
    if (m_traceSink) {
        m_traceSink(line);
    } else if (m_player != nullptr) {
        m_player->Trace(line.c_str(), true);
    } else {
        PlayerTrace("%s\n", line.c_str());
    }
}

void PlayerZvmCore::WriteLine(const char* text) {
    console().writeCString(text);
    console().writeCString("\n");
}

String* PlayerZvmCore::TellFailedLoad(int32_t errorId, const std::string& url, const std::string& reason) {
    const std::string sentence = "Loading " + url + " failed: " + reason + "\n";
    if (m_errorSink) {
        ConsoleLineBuffer lines(m_errorSink);
        lines.writeCString(sentence.c_str());
    } else {
        console().writeCString(sentence.c_str());
    }
    String* message = getErrorMessage(errorId);
    String* text = concatStrings(message != nullptr ? message : emptyString(), newStringUTF8(" URL: "));
    const std::string tail = url + " (" + reason + ")";
    return concatStrings(text, newStringUTF8(tail.c_str(), static_cast<int32_t>(tail.size())));
}

void PlayerZvmCore::Exit(int32_t status) {
    // A worker's exit ends its worker, not the process.
    if (m_player != nullptr && m_player->ownerPlayer() != m_player && workerGroup() != nullptr) {
        m_player->TerminateWorker(status);
        ThrowWorkerTermination(m_toplevel);
    }
    std::exit(status);
}

// ---- Running movies' code.

PlayerToplevel* PlayerZvmCore::GetToplevelForMovie(ScriptPlayer* movie) {
    if (m_toplevel == nullptr) return nullptr;
    PlayerToplevel* top = ScriptDomainOf(movie).toplevel;
    if (movie != nullptr) top->AddMovie(movie);
    return top;
}

void PlayerZvmCore::HandleActionBlock(const uint8_t* bytes, int32_t length, ScriptPlayer* movie, bool runNow) {
    if (m_toplevel == nullptr || bytes == nullptr || length <= 0 || m_abortedByVerifyError) return;
    GetToplevelForMovie(movie);
    const ScriptDomain where = ScriptDomainOf(movie);
    // Content runs unversioned: the library's names are not versioned yet, and a versioned
    // content pool would not see them.
    int32_t apiVersion = kUnversioned;
    m_blockBytes.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(length)));
    const uint8_t* kept = m_blockBytes.back().get();
    std::memcpy(m_blockBytes.back().get(), bytes, static_cast<size_t>(length));
    static thread_local ScriptBinding* entry;
    entry = nullptr;
    {
        // Outside the catch point: a script error unwinds past no destructor of ours.
        zvm::TelemetrySpan span(m_player != nullptr ? m_player->telemetry : nullptr, ".player.abcdecode");
        Guarded(
            this,
            [&] {
                MethodBinding* binding =
                    handleActionBlock(kept, static_cast<size_t>(length), where.toplevel, where.domain, nullptr,
                                      CodeContextForMovie(movie), apiVersion);
                entry = static_cast<ScriptBinding*>(binding);
            },
            [&](Exception* exception) { ReportUncaughtError(exception, nullptr); });
    }
    if (entry == nullptr || !runNow) return;
    // A full queue runs what it holds first, so nothing queued is lost.
    if (m_deferredCount == kMaxDeferredScripts) RunDeferredScripts();
    m_deferredContext[m_deferredCount] = m_player != nullptr ? m_player->MovieSecurityContext(movie) : nullptr;
    m_deferred[m_deferredCount++] = entry;
}

ExecContext* PlayerZvmCore::CodeContextForMovie(ScriptPlayer* movie) {
    if (movie == nullptr || m_contentContext == nullptr) return m_contentContext;
    for (const auto& [context, owner] : m_movieContexts) {
        if (owner == movie) return const_cast<ExecContext*>(context);
    }
    ExecContext* context = newCodeContext(ScriptDomainOf(movie).env, m_contentContext->compat);
    m_movieContexts.emplace_back(context, movie);
    return context;
}

const ExecContext* PlayerZvmCore::RunningMovieCode() const {
    const ExecContext* running = codeContext();
    if (running == nullptr) return nullptr;
    for (const auto& entry : m_movieContexts) {
        if (entry.first == running) return running;
    }
    return nullptr;
}

ScriptPlayer* PlayerZvmCore::RunningMovie() const { return MovieOfCode(codeContext()); }

ScriptPlayer* PlayerZvmCore::MovieOfCode(const ExecContext* code) const {
    if (code == nullptr) return nullptr;
    for (const auto& [context, owner] : m_movieContexts)
        if (context == code) return owner;
    return nullptr;
}

const ExecContext* PlayerZvmCore::FindMovieCode(const ScriptPlayer* movie) const {
    if (movie == nullptr) return nullptr;
    for (const auto& [context, owner] : m_movieContexts) {
        if (owner == movie) return context;
    }
    return nullptr;
}

void PlayerZvmCore::ForgetMovieCode(const ScriptPlayer* movie) {
    if (movie == nullptr) return;
    for (auto& entry : m_movieContexts) {
        if (entry.second == movie) entry.second = nullptr;
    }
}

void PlayerZvmCore::RunActionBlock(const uint8_t* bytes, int32_t length) {
    HandleActionBlock(bytes, length, nullptr, true);
    RunDeferredScripts();
}

void PlayerZvmCore::RunDeferredScripts() {
    if (m_deferredCount == 0) return;
    // Detach the queue: initialisers may queue more blocks.
    ScriptBinding* entries[kMaxDeferredScripts];
    SecurityContext* contexts[kMaxDeferredScripts];
    int32_t count = m_deferredCount;
    for (int32_t i = 0; i < count; ++i) {
        entries[i] = m_deferred[i];
        contexts[i] = m_deferredContext[i];
        m_deferred[i] = nullptr;
        m_deferredContext[i] = nullptr;
    }
    m_deferredCount = 0;
    bool started = BeginScriptTimer();
    RunDeferredEntries(entries, contexts, count);
    if (started) EndScriptTimer();
}

SecurityContext* PlayerZvmCore::contentSecurityContext() const {
    if (m_contentSecurity != nullptr || m_player == nullptr) return m_contentSecurity;
    return m_player->GetCurrentContext();
}

void PlayerZvmCore::RunDeferredEntries(ScriptBinding** entries, SecurityContext** contexts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (m_abortedByVerifyError) return;
        ScriptBinding* entry = entries[i];
        if (entry == nullptr || entry->global() != nullptr) continue;
        // A movie's code runs in its movie's context (the scope ends outside the catch point).
        std::optional<EnterSecurityContext> enter;
        if (contexts[i] != nullptr && m_player != nullptr) enter.emplace(m_player, contexts[i]);
        Guarded(
            this, [&] { entry->ensureInitialized(); },
            [&](Exception* exception) { ReportUncaughtError(exception, nullptr); });
    }
}

// ---- Time-outs.

int32_t PlayerZvmCore::ScriptTimeoutMs() const {
    if (m_settings.scriptTimeoutMs > 0) return m_settings.scriptTimeoutMs;
    return m_player != nullptr ? m_player->GetScriptStuckTimeout() : kDefaultScriptTimeoutMs;
}

bool PlayerZvmCore::BeginScriptTimer() {
    const int32_t timeout = ScriptTimeoutMs();
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    if (m_timeoutRunning) return false;
    m_timeoutFired = false;
    m_deadline = GetTickMillis() + timeout;
    m_timeoutRunning = true;
    return true;
}

void PlayerZvmCore::EndScriptTimer() {
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    m_timeoutRunning = false;
}

void PlayerZvmCore::PauseScriptTimer() {
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    if (m_timeoutPaused) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_pauseStart = GetTickMillis();
    m_timeoutPaused = true;
}

void PlayerZvmCore::ResumeScriptTimer() {
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    if (!m_timeoutPaused) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    int32_t now = GetTickMillis();
    if (m_timeoutRunning) {
        if (now - m_pauseStart >= 0) {
            m_deadline += now - m_pauseStart;
        } else {
            ZORVEL_ASSERT_FAILED();
        }
    }
    m_timeoutPaused = false;
}

bool PlayerZvmCore::timeoutFired() const {
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    return m_timeoutFired;
}

int32_t PlayerZvmCore::deadline() const {
    std::lock_guard<std::mutex> hold(m_timeoutLock);
    return m_deadline;
}

bool PlayerZvmCore::TerminationWouldBeCaught() const {
    for (ExceptionFrame* frame = currentExceptionFrame(); frame != nullptr; frame = frame->previous) {
        if (frame->catchAction != ExceptionFrame::kScriptInitCatchAction) return true;
    }
    return false;
}

void PlayerZvmCore::WatchdogEntry(void* self) { static_cast<PlayerZvmCore*>(self)->WatchdogLoop(); }

void PlayerZvmCore::WatchdogLoop() {
    std::unique_lock<std::mutex> hold(m_timeoutLock);
    while (!m_watchdog.IsStopRequested() && !m_watchdogSignalled) {
        // Tick counts wrap: the deadline has passed when the signed difference is negative.
        if (m_timeoutRunning && !m_timeoutPaused && m_deadline - GetTickMillis() < 0) {
            requestInterrupt(kScriptTimeout);
            // A script thread blocked in a worker wait (a channel receive, a condition) checks
            // no interrupt until something wakes it. The wait takes the isolate's locks, so
            // the time-out lock is let go meanwhile.
            hold.unlock();
            WakeIsolateWaiter();
            hold.lock();
        }
        m_watchdogEvent.wait_for(hold, std::chrono::milliseconds(kWatchdogPollMs),
                                 [this] { return m_watchdogSignalled; });
    }
}

void PlayerZvmCore::WakeIsolateWaiter() {
    FixedHeapRCObject* isolate = acquireIsolateRef();
    if (isolate == nullptr) return;
    static_cast<Isolate*>(isolate)->wakeWaiter();
    isolate->decRef();
}

void PlayerZvmCore::interrupt(Toplevel* toplevel, uint32_t reason) {
    EndScriptTimer();
    // Another worker terminated this one: its script ends with the termination error, when a
    // frame beyond a class's own initialisation will catch it (that one throws on, and the player
    // may run it outside any frame). Otherwise the worker's loop stops by itself, as it does for a
    // worker terminated while its engine still loads its libraries: the error's class may not
    // exist yet, and the finished worker loads no movie.
    if (reason == kExternalTermination && workerGroup() != nullptr && m_librariesLoaded && TerminationWouldBeCaught()) {
        ThrowWorkerTermination(toplevel != nullptr ? toplevel : m_toplevel);
    }
    if (reason != kScriptTimeout) return;
    PlayerToplevel* player = PlayerToplevelOf(toplevel != nullptr ? toplevel : m_toplevel);
    ClassClosure* timeoutClass =
        player != nullptr ? player->GetPlayerClass(zvmglue::kScriptTimeoutErrorClassId) : nullptr;
    bool fired;
    const int32_t timeout = ScriptTimeoutMs();
    {
        std::lock_guard<std::mutex> hold(m_timeoutLock);
        fired = m_timeoutFired;
        if (!fired) {
            // One more full time-out to finish after catching the first error.
            m_timeoutFired = true;
            m_deadline = GetTickMillis() + timeout;
            m_timeoutRunning = true;
            m_timeoutPaused = false;
        }
    }
    int32_t id = fired ? kScriptTimeoutExitErrorId : kScriptTimeoutErrorId;
    if (timeoutClass == nullptr) throwErrorV(nullptr, id);
    ErrorObject* error = ErrorClass::newErrorOf(timeoutClass, getErrorMessage(id), id);
    auto* exception = new (gc()) Exception(error->toAtom());
    if (fired) exception->setFlags(Exception::kExitException);
    throwException(exception);
}

// ---- The stack.

void PlayerZvmCore::setStackBaseForCurrentThread() { SetStackBase(stackPointer() - kStackBelowBase); }

void PlayerZvmCore::SetStackBase(uintptr_t base) {
    m_stackBase = base;
    m_stackLimit = base + kStackLimitAboveBase;
    m_stackOverflowRetries = 0;
    setStackLimit(m_stackLimit);
}

void PlayerZvmCore::stackOverflow(Toplevel* toplevel) {
    uintptr_t sp = stackPointer();
    PlayerTrace("[stack overflow] Stack overflow detected at %p (base %p limit %p)\n", reinterpret_cast<void*>(sp),
                reinterpret_cast<void*>(m_stackBase), reinterpret_cast<void*>(m_stackLimit));
    if (m_stackOverflowCreating > 0) {
        PlayerTrace("[stack overflow] Overflow while creating StackOverflowError object!\n");
        if (sp < m_stackLimit) {
            PlayerTrace("[stack overflow] Entering recursive stackOverflow (possible infinite recursion) with stack "
                        "pointer %p (below limit)\n",
                        reinterpret_cast<void*>(sp));
        }
        StackExhausted();
    }
    ++m_stackOverflowRetries;
    setStackLimit(m_stackLimit - kOverflowReserve);
    PlayerTrace("[stack overflow] Setting stack reserve at %p\n",
                reinterpret_cast<void*>(m_stackLimit - kOverflowReserve));
    ++m_stackOverflowCreating;
    PlayerTrace("[stack overflow] Creating StackOverflowError object\n");
    PlayerToplevel* player = PlayerToplevelOf(toplevel != nullptr ? toplevel : m_toplevel);
    ClassClosure* overflowClass =
        player != nullptr ? player->GetPlayerClass(zvmglue::kStackOverflowErrorClassId) : nullptr;
    if (overflowClass == nullptr) {
        PlayerTrace("StackOverflowError object creation failed due to incomplete TopLevel!\n");
        m_stackOverflowCreating = 0;
        StackExhausted();
    }
    ErrorObject* error =
        ErrorClass::newErrorOf(overflowClass, getErrorMessage(kStackOverflowErrorId), kStackOverflowErrorId);
    auto* exception = new (gc()) Exception(error->toAtom());
    PlayerTrace("[stack overflow] StackOverflowError object created\n");
    --m_stackOverflowCreating;
    setStackLimit(m_stackLimit - kThrowReserve);
    PlayerTrace("[stack overflow] Setting stack reserve at %p\n",
                reinterpret_cast<void*>(m_stackLimit - kThrowReserve));
    if (m_stackOverflowRetries > kMaxOverflowRetries) {
        PlayerTrace("[stack overflow] StackOverflowError will be thrown as EXIT_EXCEPTION\n");
        exception->setFlags(Exception::kExitException);
    }
    PlayerTrace("[stack overflow] Throwing StackOverflowError with retry count %d\n", m_stackOverflowRetries);
    throwException(exception);
}

void PlayerZvmCore::exceptionCaught(int32_t catchKind) {
    if (m_stackOverflowRetries == 0) return;
    uintptr_t sp = stackPointer();
    if (sp >= m_stackLimit) {
        PlayerTrace("[stack overflow] Recovery succeeded -- clearing retry count\n");
        m_stackOverflowRetries = 0;
        PlayerTrace("[stack overflow] Resetting stack limit to %p\n", reinterpret_cast<void*>(m_stackLimit));
        setStackLimit(m_stackLimit);
        return;
    }
    if (catchKind == 3 || catchKind == 4) return;
    if (m_stackOverflowRetries > kMaxOverflowRetries || sp + kOverflowReserve < m_stackLimit) StackExhausted();
}

void PlayerZvmCore::StackExhausted() {
    // Going on below the reserve would overrun the thread's stack: script ends for this player
    // with an error no handler catches.
    PlayerTrace("[stack overflow] The stack stays exhausted: script stops for this player\n");
    if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
    setStackLimit(m_stackLimit - kOverflowReserve - kThrowReserve);
    auto* exception = new (gc()) Exception(getErrorMessage(kStackOverflowErrorId)->toAtom());
    exception->setFlags(Exception::kExitException);
    throwException(exception);
}

// ---- The player's frame and idle steps: the packages' turns.

void PlayerZvmCore::OnFrameAdvanced() {
    if (!initialized() || m_abortedByVerifyError) return;
    RunPackageTurn(&ScriptHostPackage::frameAdvanced);
}

void PlayerZvmCore::OnIdle() {
    // The telemetry's heartbeat, inside the player's tick span.
    TickTelemetry();
    if (!initialized()) return;
    RunPackageTurn(&ScriptHostPackage::idle);
}

// ---- Uncaught errors.

void PlayerZvmCore::ReportUncaughtErrorForObject(Exception* exception, ZvmObject* object) {
    PlayerToplevel* toplevel = object != nullptr ? PlayerToplevelOf(object->toplevel()) : nullptr;
    ReportUncaughtError(exception, toplevel != nullptr ? toplevel : m_toplevel, object);
}

void PlayerZvmCore::ReportUncaughtError(Exception* exception, PlayerToplevel* toplevel, ZvmObject* origin) {
    if (m_uncaughtErrorDepth > 0) return;
    // An exit exception ends the script activity and is not reported.
    if (exception != nullptr && exception->isExit()) return;
    (void)toplevel;
    Atom value = exception != nullptr ? exception->value() : kNullAtom;
    // The movie's uncaught-error listeners hear it first; one of them may keep it off the console
    // and, for a verify error, keep the player's script running.
    ReportUncaught(value, origin, true);
}

void PlayerZvmCore::ReportUncaughtErrorInContext(Exception* exception, const ExecContext* context) {
    ScriptPlayer* movie = context != nullptr ? MovieOfCode(context) : nullptr;
    SObject* root = movie != nullptr ? movie->RootObject() : nullptr;
    ZvmObject* origin = root != nullptr ? static_cast<ZvmObject*>(root->GetScriptObject()) : nullptr;
    ReportUncaughtError(exception, m_toplevel, origin);
}

void PlayerZvmCore::ReportUncaughtErrorInContext(Atom value) {
    if (m_uncaughtErrorDepth > 0) return;
    ReportUncaught(value, nullptr, false);
}

void PlayerZvmCore::ReportUncaught(Atom value, ZvmObject* origin, bool toListeners) {
    ++m_uncaughtErrorDepth;
    ++m_uncaughtErrorCount;
    if (toListeners && s_hooks.dispatchUncaughtError != nullptr &&
        !s_hooks.dispatchUncaughtError(this, value, origin)) {
        // A listener kept the script running: a later verify error has a cause of its own.
        clearUnresolvedBase();
        --m_uncaughtErrorDepth;
        return;
    }
    if (atomKind(value) == kObjectType && !atomIsNull(value) && m_toplevel != nullptr) {
        Traits* verify = m_toplevel->getBuiltinClass(kVerifyErrorClassId) != nullptr
                             ? m_toplevel->toClassITraits(m_toplevel->getBuiltinClass(kVerifyErrorClassId)->toAtom())
                             : nullptr;
        if (verify != nullptr && istype(value, verify)) {
            // A verify error stops all script of the player.
            m_abortedByVerifyError = true;
            if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
        }
    }
    // Converting the value may run script, which may throw again: that error is swallowed.
    Guarded(
        this,
        [&] {
            String* text = string(value);
            if (!m_errorSink) {
                console().writeString(text);
                console().writeCString("\n");
                return;
            }
            ConsoleLineBuffer lines(m_errorSink);
            if (text != nullptr) lines.writeCString(StringUtf8Buffer(text).c_str());
            lines.writeCString("\n");
        },
        [](Exception*) {});
    --m_uncaughtErrorDepth;
}
