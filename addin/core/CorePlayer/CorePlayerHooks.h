#pragma once
// The calls the core player makes up into the libraries above it, which it may not include. One
// structure, CorePlayer::s_hooks, for the process: each field is filled once by the install call
// of the library named beside it, before the first player runs. The script host's are made by
// InstallScriptHostHooks (zvmglue/catalog), the program's own by InstallAddinLibraries; tests call
// the one they need. A null field: that library is not linked, and the player does without.

#include <cstdint>
#include <memory>

class CorePlayer;
class DisplayList;
class RFill;
class SBitmap;
class EngineFileStream;
class PlayerMediaEngine;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class ShownContextMenu;
class SObject;
class URLRequest;
struct ColorTransform;
struct GeomMatrix;
struct SRECT;

struct CorePlayerHooks {
    // Stage (core/player, InstallStageHooks): the root movie's file version.
    int32_t (*rootMovieVersion)(const ScriptPlayer* movie) = nullptr;
    // Script telemetry (zvmglue, the player's surface accounts): frees what the player's bitmap
    // cache may give back.
    void (*purgeBitmapCache)(CorePlayer* player) = nullptr;
    // Player menus (core/player, InstallMenuCommandHook): a built-in context-menu command.
    void (*runMenuCommand)(CorePlayer* player, int32_t command) = nullptr;
    // Offline recorder (platformplayer/offline, InstallOfflineRecorderHooks): after each frame the
    // player drew, and each idle pass (where the recorder turns its state into script events).
    void (*recorderFrameDrawn)(CorePlayer* player) = nullptr;
    void (*recorderIdle)(CorePlayer* player) = nullptr;
    // Script glue (zvmglue, InstallScriptContextMenus): the menu of script content for the object
    // under the pointer.
    std::unique_ptr<ShownContextMenu> (*buildScriptContextMenu)(CorePlayer* player, SObject* under) = nullptr;
    // Worker isolates (zvmglue): ends the worker isolate the player belongs to with the exit code.
    void (*terminateWorker)(CorePlayer* player, int32_t exitCode) = nullptr;
    // Movie loads (core/player, InstallMovieLoadHook).
    bool (*startMovieLoad)(CorePlayer* player, URLRequest* request, SecurityContext* context) = nullptr;
    // Engine streams (zvmglue, InstallEngineFileStreams): a movie load on the media engine's network
    // for a requestor whose context has useEngineNetwork (null: such loads use the player's fetch).
    EngineFileStream* (*newEngineFileStream)(CorePlayer* player, SecurityContext* requestor) = nullptr;
    // Media engine (core/video/nativeloader, InstallMediaEngine): the player's media engine, its
    // media host and network session and the native loading bridge (null: the player has none and
    // its media loads use the process's default session).
    std::unique_ptr<PlayerMediaEngine> (*makeMediaEngine)(CorePlayer* player) = nullptr;
    // Legacy engine (core/sdoactions, InstallTargetResolution): ResolveTargetChecked for the player
    // library, which stands below the engine that defines it (none: no target resolves).
    ScriptThread* (*resolveTargetChecked)(CorePlayer* player, ScriptThread* start, const char* path) = nullptr;
    // Cached surfaces (core/mcbmpcache, InstallPrintBands): draws the object (with its subtree unless
    // alone) into a print band of
    // width x height premultiplied 32-bit pixels (0xAARRGGBB, rows packed) over what they hold, its own space mapped by
    // toBand (twips to band twips), under the colour transform; an opaque band stays opaque. Filters
    // are sized by stage (stage twips to band twips) when given, else by toBand. False when nothing
    // could be drawn.
    bool (*drawPrintBand)(SObject* object, const GeomMatrix& toBand, const ColorTransform& cxform, bool alone,
                          const GeomMatrix* stage, int32_t width, int32_t height, uint32_t* pixels) = nullptr;
    // Cached surfaces (core/mcbmpcache, InstallPrintBands): grows a rectangle (stage pixels) by how
    // far the object's filters reach at the stage's size; false when the object has no filters.
    bool (*filteredBounds)(SObject* object, SRECT* pixels) = nullptr;
    // Cached surfaces (core/mcbmpcache, InstallPrintBands): a bitmap fill of the bitmap (not
    // owned), the form in which a print job is asked about a shape's fill, and its deletion.
    RFill* (*newPrintBitmapFill)(SBitmap* bitmap) = nullptr;
    void (*deletePrintFill)(RFill* fill) = nullptr;
    // Player policy files (core/player, InstallRequestCheckHook): CheckRequestNow for the security
    // contexts' content checks.
    int32_t (*checkRequestNow)(CorePlayer* player, const SecurityContext* requestor, const char* url) = nullptr;
    // Script connections (zvmglue, InstallPeerAssistDecisions): the peer-assist decision to each
    // connection of the player with a live script object whose URL's host is host.
    void (*peerAssistDecided)(CorePlayer* player, const char* host, bool allowed) = nullptr;
    // Script connections (zvmglue, InstallNetworkChangeNotices): "NetConnection.Connect.NetworkChange"
    // to each connection of the player with a live script object and an open server connection.
    void (*networkChanged)(CorePlayer* player) = nullptr;
    // Text fields (core/sdisplay, EditTextObject::Install): sets a text field's width (or height)
    // in pixels by moving its right (or bottom) edge and laying the text out again, never scaling
    // it; false for an object that is no text field.
    bool (*setFieldSize)(SObject* object, bool width, double pixels) = nullptr;
    // Settings panels (zvmglue, InstallSettingsPanelHook): the player's settings panel of a kind in
    // the language (none: the player has no panels to show).
    void (*showSettingsPanel)(CorePlayer* player, int32_t panel, const char* language) = nullptr;
    // Display lists (core/sobject, the first list of the process): DisplayList::ResizeView.
    void (*resizeView)(DisplayList* display, int32_t redrawKind) = nullptr;
    // Streams (core/sdoactions, InstallCorePlayerHooks): the player's streams give up what they
    // hold of the platform's video surfaces.
    void (*releaseVideoSurfaces)(CorePlayer* player) = nullptr;
};
