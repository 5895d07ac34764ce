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
        InstallEngineFileStreams();
        InstallMediaEngine();
        InstallPeerAssistDecisions();
        InstallNetworkChangeNotices();
        InstallSettingsPanelHook();
        InstallAmf0ObjectEncoding();
        InstallUncaughtErrorEvents();
        InstallUncaughtErrorPath();
        InstallDroppedFileLists();
        InstallCursorBitmaps();
        InstallSpriteTimelines();
        InstallScriptContextMenus();
        InstallButtonStates();
        InstallDrawingReadChecks();
        zvmglue::InstallScriptMouseFacts();
        InstallWorkerTermination();
        InstallWorkerProfiles();
        InstallTelemetryHooks();
        InstallSocketTelemetry();
        zvmglue::InstallLegacyMovieObjects();
        return true;
    }();
}
