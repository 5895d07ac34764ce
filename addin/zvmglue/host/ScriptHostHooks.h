#pragma once

#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/player/PlayerHooks.h"
#include "core/sdoactions/LegacyEngineHooks.h"

// The installers of what the player and the core's factories reach of the script host's packages
// through their hook structures, each defined by its package. The catalog's
// InstallScriptHostHooks (catalog/ScriptHostInstall.h) runs them all once for the process.
void InstallDragPull();
void InstallGeneratedSoundMaker();
void InstallScriptFields();
// A loader's arrived content sizes the text field's inline image it stands for (TextFieldImages).
void InstallTextFieldImageSizes();
// The legacy engine's classes of the bindings (timers, capabilities): registered before any
// interpreter builds its global object.
void InstallLegacyIntervalClass();
void InstallLegacyCapabilitiesClass();
// The platform windows' palette reports reach their script objects (WindowGlue).
void InstallWindowHooks();
// The Stage3D layers that the display list draws from their fallback canvases (Stage3DGlue).
void InstallStage3DHooks();
// The loaders' notices and teardown take their places in the media package's turns (LoaderGlue).
void InstallLoaderTurns();
// The stage's StageVideo list, which the view keeps in step with its planes (StageVideoPlanes).
void InstallStageVideoHooks();
// Movie and file loads of content whose context uses the media engine's network (AVURLStreamGlue).
void InstallEngineFileStreams();
// The user's peer-assist decision to the player's script connections of the content's host
// (ScriptConnection).
void InstallPeerAssistDecisions();
// The machine's network changes to the player's open script connections (ScriptConnection).
void InstallNetworkChangeNotices();
// The player's settings panels (CorePlayer::ShowSettingsPanel) are the script host's (SettingsPanelsGlue).
void InstallSettingsPanelHook();
// The product launcher's downloads are kept, and their dialog asked for, by the settings panels'
// binding (SharedObjectGlue).
void InstallProductDownloadDialogs();

// Object encoding 0 (AMF0) of byte arrays, sockets and streams (ScriptAmf0).
void InstallAmf0ObjectEncoding();
// The host's uncaught errors to script's listeners (EventDispatcherGlue).
void InstallUncaughtErrorEvents();
// The movies and loaders an uncaught error passes on its way out (DisplayObjectRootGlue).
void InstallUncaughtErrorPath();
// A drop's files reach script as a FileReferenceList (FileReferenceGlue).
void InstallDroppedFileLists();
// A custom cursor's frames are BitmapData objects (ImageGlue).
void InstallCursorBitmaps();
// 3D matrices and projections read their display objects' nodes; filters and shaders take
// BitmapData objects (ImageGlue).
void InstallGeometryHooks();
// Sprites' timelines to the legacy bridge (SpriteGlue).
void InstallSpriteTimelines();
// The player's context menu over script objects (ContextMenuActions).
void InstallScriptContextMenus();
// Buttons whose states are display objects, and their sounds' transform (SimpleButtonGlue).
void InstallButtonStates();
// Which drawings readGraphicsData's code may read (GraphicsDataReadGlue).
void InstallDrawingReadChecks();
// A worker's player ends its worker (ZorvelRuntimeIsolate).
void InstallWorkerTermination();
// A worker's host makes its profiles with the platform's factory (PlayerProfileFactory).
void InstallWorkerProfiles();
// The profile factory makes the player's microphone and camera profiles (CaptureProfiles).
void InstallCaptureProfiles();
// The renderer's regions, the cached pixels' accounts, the heap's purges and the movie's
// telemetry tag reach the player's telemetry session, when it has one (PlayerTelemetryGlue).
void InstallTelemetryHooks();
// The telemetry's memory facts count what the script sockets hold to send (SocketGlue).
void InstallSocketTelemetry();
namespace zvmglue {
// The hit test's facts of the script objects under the pointer (ScriptMouseEvents).
void InstallScriptMouseFacts();
// The display list makes the ZVM1Movie of a legacy movie's root node, which then owns the node
// (ZvmBridgeMovie).
void InstallLegacyMovieObjects();
}  // namespace zvmglue
