#include "zvmglue/catalog/ScriptHostInstall.h"

#include "core/sdoactions/CorePlayerInstall.h"
#include "core/video/nativeloader/NativeMediaEngine.h"
#include "zvmglue/host/ScriptHostHooks.h"

void InstallScriptHostHooks() {
    // Hosts are made on workers' threads too: the first call installs, under the static's guard.
    [[maybe_unused]] static const bool installed = [] {
        InstallCorePlayerHooks();
        InstallDragPull();
        InstallGeneratedSoundMaker();
        InstallScriptFields();
        InstallTextFieldImageSizes();
        InstallLegacyIntervalClass();
        InstallLegacyCapabilitiesClass();
        InstallWindowHooks();
        InstallStage3DHooks();
        InstallStageVideoHooks();
        InstallLoaderTurns();
        InstallEngineFileStreams();
        InstallMediaEngine();
        InstallPeerAssistDecisions();
        InstallNetworkChangeNotices();
        InstallSettingsPanelHook();
        InstallProductDownloadDialogs();
        InstallAmf0ObjectEncoding();
        InstallUncaughtErrorEvents();
        InstallUncaughtErrorPath();
        InstallDroppedFileLists();
        InstallCursorBitmaps();
        InstallGeometryHooks();
        InstallSpriteTimelines();
        InstallScriptContextMenus();
        InstallButtonStates();
        InstallDrawingReadChecks();
        zvmglue::InstallScriptMouseFacts();
        InstallWorkerTermination();
        InstallWorkerProfiles();
        InstallCaptureProfiles();
        InstallTelemetryHooks();
        InstallSocketTelemetry();
        zvmglue::InstallLegacyMovieObjects();
        return true;
    }();
}
