#pragma once

#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/PlayerHooks.h"
#include "core/sdoactions/LegacyEngineHooks.h"

// What the player and the core's factories reach of the script host and the libraries under it
// through their hooks. The host installs them as it is made for its player, so that a program
// has them whether or not it names any of their symbols.
void InstallDragPull();
void InstallGeneratedSoundMaker();
void InstallScriptFields();
// The legacy engine's classes of the bindings (timers, capabilities): registered before any
// interpreter builds its global object.
void InstallLegacyIntervalClass();
void InstallLegacyCapabilitiesClass();
// The platform windows' palette reports reach their script objects (WindowGlue).
void InstallWindowHooks();
// The Stage3D layers that the display list draws from their fallback canvases (Stage3DGlue).
void InstallStage3DHooks();
// The stage's StageVideo list, which the view keeps in step with its planes (StageVideoPlanes).
void InstallStageVideoHooks();
// Movie and file loads of content whose context uses the media engine's network (AVURLStreamGlue).
void InstallEngineFileStreams();
// The user's peer-assist decision to the player's script connections of the content's host
// (ScriptConnection).
void InstallPeerAssistDecisions();

// The host's uncaught errors to script's listeners (EventDispatcherGlue).
void InstallUncaughtErrorEvents();
// Sprites' timelines to the legacy bridge (SpriteGlue).
void InstallSpriteTimelines();
// The player's context menu over script objects (ContextMenuActions).
void InstallScriptContextMenus();

// Once per process, by the first host (hosts are made on workers' threads too).
inline void InstallScriptHostHooks() {
    static const bool installed = [] {
        InstallPlayerHooks();
        InstallCachedSurfaceHooks();
        InstallLegacyEngineHooks();
        InstallDragPull();
        InstallGeneratedSoundMaker();
        InstallScriptFields();
        InstallLegacyIntervalClass();
        InstallLegacyCapabilitiesClass();
        InstallWindowHooks();
        InstallStage3DHooks();
        InstallStageVideoHooks();
        InstallEngineFileStreams();
        InstallPeerAssistDecisions();
        InstallUncaughtErrorEvents();
        InstallSpriteTimelines();
        InstallScriptContextMenus();
        return true;
    }();
    static_cast<void>(installed);
}
