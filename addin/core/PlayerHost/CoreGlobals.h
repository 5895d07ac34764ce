#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/PauseClock.h"
#include "core/PlayerHost/PlayerRegistry.h"
#include "core/Security/LocalTrustFlag.h"
#include "core/Security/TrustState.h"
#include "core/Settings/AdminSettings.h"
#include "core/SoundMixHooks.h"
#include "core/TMutex.h"
#include "core/ZorvelFileString.h"

class BackgroundThreadPool;
class ByteRecordTable;
class PlatformFile;
class CoreFileSystem;
class CorePlayer;
class CoreServicesHost;
class CoreSoundMix;
class HashTable;
namespace zvm {
class GC;
}
class PlatformHook;
class ScreenRemoteControl;

// Switches of the script trace output that no settings file sets; the routing honours them.
struct TraceOutputSwitches {
    bool errorReporting = false;
    bool keepOpen = false;
    std::string customFileName;  // in the Logs folder, in place of zorvellog.txt
    bool standardError = true;
};

// The process-wide state that the players share: administrator settings, the services that live
// while a player exists, the process-wide locks and the player count. One static object of the
// platform's subclass exists per process.
class CoreGlobals {
public:
    CoreGlobals();
    virtual ~CoreGlobals();
    CoreGlobals(const CoreGlobals&) = delete;
    CoreGlobals& operator=(const CoreGlobals&) = delete;

    // Launch and termination, by the add-in shell.
    void InitGC();
    void Shutdown();
    void SetManagesHeap(bool manages) { m_managesHeap = manages; }
    bool managesHeap() const { return m_managesHeap; }
    void SetServicesHost(CoreServicesHost* host) { m_host = host; }
    CoreServicesHost* servicesHost() const { return m_host; }

    // The first player starts the shared services, the last one stops them.
    void AddPlayer();
    void RemovePlayer();
    int playerCount() const { return m_playerCount.load(); }

    // The player registry (the player's constructor and destructor).
    void RegisterPlayer(CorePlayer* player);
    void UnregisterPlayer(CorePlayer* player);
    bool IsPlayerRegistered(const CorePlayer* player);
    CorePlayer* GetFirstRegisteredPlayer();

    // Administrator settings.
    const AdminSettings& settings() const { return m_settings; }
    AdminSettings& mutableSettings() { return m_settings; }
    bool IsAVHardwareDisabled() const { return m_settings.avHardwareDisable; }
    bool IsLocalFileReadDisabled() const { return m_settings.localFileReadDisable; }
    bool IsFileUploadDisabled() const { return m_settings.fileUploadDisable; }
    bool IsFileDownloadDisabled() const { return m_settings.fileDownloadDisable; }
    bool IsProductDownloadDisabled() const { return m_settings.disableProductDownload; }
    bool IsFullScreenDisabled() const { return m_settings.fullScreenDisable; }
    bool IsFullScreenInteractiveDisabled() const { return m_settings.fullScreenInteractiveDisable; }
    bool IsDeviceFontEnumerationDisabled() const { return m_settings.disableDeviceFontEnumeration; }
    bool IsFileUploadEnabledDomain(const char* host) const;
    bool IsFileDownloadEnabledDomain(const char* host) const;
    bool IsAVHardwareEnabledDomain(const char* host) const;
    bool IsScreenShareEnabledDomain(const char* host) const;
    bool IsProductDisabled(const char* product) const;
    // A new string (systemAlloc) or null.
    char* GetProductDownloadUrl(const char* product) const;
    const std::string& supportReport() const { return m_supportReport; }

    // Settings files, read by the platform start.
    bool ReadAdminConfig(CoreFileSystem& fs, const ZorvelFileString& folder, const char* fileName = nullptr);
    bool ReadOemConfig(CoreFileSystem& fs, const ZorvelFileString& folder);
    bool ReadSupportConfig(CoreFileSystem& fs, const ZorvelFileString& folder);

    // Trust files.
    void SetAdminTrustFolder(const ZorvelFileString& folder) { m_trust.adminFolder = folder; }
    void ReadTrustFiles(CoreFileSystem& fs);
    int IsPathTrusted(CoreFileSystem& fs, const char* path);
    bool IsAuthorSecurityPrompt(CoreFileSystem& fs);
    // Through the platform's file system, the trust files read on first use: 3 when the local path
    // is trusted (IsPathTrusted), else 0; and whether the author trust file asks for the author's
    // local-security prompt.
    int IsTrustedPath(const char* path);
    bool IsAuthorMode();
    TMutex* trustLock() { return m_trustLock.get(); }

    // The content's script trace: to a trace file or standard error, serialised by the trust lock.
    void TraceOutput(CoreFileSystem& fs, const char* format, ...);
    TraceOutputSwitches& traceSwitches() { return m_traceSwitches; }

    // Small services.
    PauseClock& pauseClock() { return s_pauseClock; }
    // The same clock without a globals object (script's RecordingParams).
    static PauseClock& RecordingPauseClock() { return s_pauseClock; }
    void PauseClockNow() { s_pauseClock.Pause(); }
    void ResumeClock() { s_pauseClock.Resume(); }
    int32_t GetPausedTotal() { return s_pauseClock.GetPausedTotal(); }
    void ResetPauseClock() { s_pauseClock.Reset(); }
    void SetWindowPlacement(bool flag, int value);
    bool windowPlacement() const { return m_windowPlacement; }
    int windowPlacementValue() const { return m_windowPlacementValue; }
    // Script's throttling switch (System.throttling), shared by every player of the process.
    bool throttling() const { return m_throttling.load(); }
    void SetThrottling(bool on) { m_throttling.store(on); }
    // A device came or went (any thread); the players tell their content once it has settled.
    void NoteHardwareChange() { m_hardwareChangePending.store(true); }
    bool hardwareChangePending() const { return m_hardwareChangePending.load(); }
    void ClearHardwareChange() {
        m_hardwareChangePending.store(false);
        hardwareChangeDue = 0;
    }
    // When the pending change is told (player clock, ms; 0: not yet timed). Main thread.
    int32_t hardwareChangeDue = 0;
    void SetCaptureRegion(int, int, int, int) {}
    HashTable* GetCharsetTable();
    ByteRecordTable* byteRecordTable() { return m_byteRecords.get(); }
    uint8_t* GetTrustFlag() { return m_localTrust; }
    PlatformHook* platformHook() { return m_hook; }
    void InstallPlatformHook(PlatformHook* hook) { m_hook = hook; }
    CoreFileSystem* logFileSystem() { return m_logFileSystem.get(); }
    // The background workers, while a player exists.
    BackgroundThreadPool* threadPool() { return m_threadPool.get(); }
    bool heapAborted() const { return m_heapAbort.load(); }
    void ClearHeapAbort() { m_heapAbort.store(false); }
    double startTime() const { return m_startTime; }
    int collectorSizeParameter() const { return m_collectorSize; }

    // Bit buffers.
    static int BitBufferBitsPerPixel(int format);

    // The process-wide mixer: made on first use under the globals mutex by the maker the sound
    // library installs (the platform's device over the sound lock) and torn down with the last
    // player; null while no maker is installed. The mixer stands above this layer, hence the hooks.
    CoreSoundMix* GetSoundMix();
    // The mixer if it was made, without making it.
    CoreSoundMix* ExistingSoundMix();
    PlatformCriticalSection* soundLock() { return &m_soundLock; }
    static inline SoundMixHooks s_hooks;

    static CoreGlobals* Instance() { return s_instance.load(); }
    // A new message-channel id from the process-wide counter (the first is 1).
    static int64_t NextMessageChannelId() { return s_lastChannelId.fetch_add(1) + 1; }

    // What the offline recorder tells cameras: recordings being prepared and one being made.
    std::atomic<int32_t> offlineRecordingsPending{0};
    std::atomic<bool> offlineRecordingActive{false};
    // The recording's pause, one state with the recording clock (script's RecordingParams pauses
    // and resumes it): while it is paused cameras take no frames and the stage's microphone no
    // sound.
    static void PauseRecording() { s_pauseClock.Pause(); }
    static void ResumeRecording() { s_pauseClock.Resume(); }
    static bool IsRecordingPaused() { return s_pauseClock.paused(); }

    // The file recording's duration script sets (RecordingParams.duration): a positive value
    // asks for a file recording.
    static int32_t RecordingDuration() { return s_recordingDuration.load(); }
    static void SetRecordingDuration(int32_t duration) { s_recordingDuration.store(duration); }
    // The clock of a stream recording: restarted (and unpaused) when a recording takes its first
    // message, and the offset subtracted from every recorded timestamp.
    static void ResetRecordingClock() { s_pauseClock.Reset(); }
    static int32_t GetRecordingTimeOffset() { return s_recordingTimeOffset.load(); }
    static void SetRecordingTimeOffset(int32_t ms) { s_recordingTimeOffset.store(ms); }
    // How the process was started: "Normal" until the application says "Protocol" or "Standalone".
    static std::string LaunchMode();
    static void SetLaunchMode(const std::string& mode);
    // The active speaker's index: -1 from the start, and nothing in the add-in changes it.
    static int32_t ActiveSpeaker() { return s_activeSpeaker.load(); }
    // Remote control of a shared screen: whether the movie says a remote participant controls,
    // and the screen capture that injects the actions while it shares (null otherwise).
    std::atomic<bool> remoteControlling{false};
    std::atomic<ScreenRemoteControl*> screenRemoteControl{nullptr};
    // An audio device came or went, or the default input changed (the platform players' device
    // listeners set it, on the device system's thread; whoever reads the devices again clears it).
    std::atomic<bool> audioDevicesChanged{false};
    // The player's window may be dragged by content (StartWindowDrag) and shows the drag cursors
    // (the open hand for kinds 8 to 10); off unless the program turns it on.
    std::atomic<bool> windowDragSwitch{false};
    // Whether the player window is a palette now, and the palette's height (pixels), as the
    // window code last set them.
    std::atomic<bool> paletteMode{false};
    // A press has been handed to a player and its release not yet: the focus steps of a further
    // press are skipped meanwhile (any player of the process).
    std::atomic<bool> buttonHeld{false};
    std::atomic<int32_t> paletteHeight{0};
    // Automated tests of movies: the switch (0: off, and the automation classes do nothing) and
    // the folder their pictures go to (empty: the runtime's Logs folder). Main thread.
    int32_t automationSwitch = 0;
    ZorvelFileString automationOutputFolder;
    // Set by the settings panel movies (the legacy system object's flags): a right mouse-down the
    // panel skipped, and whether application sharing has the focus. Main thread.
    bool skippedRightMouseDown = false;
    bool appShareFocused = false;

protected:
    // The platform's part of the first player's start-up and the last one's tear-down.
    virtual void StartPlatform() = 0;
    virtual void StopPlatform() = 0;
    virtual std::unique_ptr<CoreFileSystem> NewFileSystem() = 0;
    static void SetInstance(CoreGlobals* globals) { s_instance.store(globals); }

private:
    void StartUp();
    void TearDown();
    // Hears the page heap's memory status while a player exists.
    class MemoryListener;
    bool DefaultTraceFile(CoreFileSystem& fs, ZorvelFileString* path) const;
    void CloseTraceStream();
    void ReadTrustFolder(CoreFileSystem& fs, const ZorvelFileString& folder, TrustList& list);

    CoreServicesHost* m_host = nullptr;
    std::atomic<int> m_playerCount{0};
    std::unique_ptr<TMutex> m_globalsLock;
    std::unique_ptr<TMutex> m_trustLock;
    bool m_managesHeap = false;
    int m_collectorSize = 256;
    double m_startTime = 0;
    AdminSettings m_settings;
    std::string m_supportReport;
    TrustState m_trust;
    uint8_t m_localTrust[LocalTrustFlag::kSize] = {0, 0, 0};
    std::unique_ptr<ByteRecordTable> m_byteRecords;
    HashTable* m_charsetTable = nullptr;
    std::unique_ptr<PlayerRegistry> m_registry;
    std::unique_ptr<MemoryListener> m_memoryListener;
    std::atomic<bool> m_heapAbort{false};
    PlatformHook* m_hook = nullptr;
    std::unique_ptr<PlatformHook> m_ownedHook;
    std::unique_ptr<CoreFileSystem> m_logFileSystem;
    std::unique_ptr<BackgroundThreadPool> m_threadPool;
    TraceOutputSwitches m_traceSwitches;
    PlatformFile* m_traceStream = nullptr;  // the kept-open trace file
    bool m_windowPlacement = false;
    std::atomic<bool> m_throttling{false};
    std::atomic<bool> m_hardwareChangePending{false};
    int m_windowPlacementValue = 0;
    PlatformCriticalSection m_soundLock;
    CoreSoundMix* m_soundMix = nullptr;

    static TMutex s_registryLock;
    static PauseClock s_pauseClock;
    static std::atomic<CoreGlobals*> s_instance;
    static inline std::atomic<int32_t> s_recordingDuration{0};
    static inline std::atomic<int32_t> s_recordingTimeOffset{0};
    static inline std::atomic<int32_t> s_activeSpeaker{-1};
    static inline std::atomic<int64_t> s_lastChannelId{0};
};

// A new player bound to the globals, with a new collector unless one is given; null when the
// heap refuses entry.
CorePlayer* CreatePlayerInstance(CoreGlobals* globals, zvm::GC* gc, void* argument);
void DestroyPlayerInstance(CoreGlobals* globals, CorePlayer* player, zvm::GC* gc);
