#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/PlatformKeyEvent.h"
#include "core/PlayerHost/ViewClient.h"
#include "core/SRECT.h"
#include "core/TMutex.h"

class Canvas;
class CoreGlobals;
struct GeomMatrix;
class CorePlayer;
class DisplayList;
class PlatformWindow;
class GPUCompositor;
class SObject;
class BaseFlipChain;
class StageVideoObject;
class StageObject;

// Draws the stage into a screen surface: the platform player gives its View the renderer of its
// display list.
class ViewStageRenderer {
public:
    virtual ~ViewStageRenderer() = default;
    // Brings the stage's bounds up to date, so that the dirty region holds what moved.
    virtual void PrepareDirtyRegion() = 0;
    // Draws the dirty region into the surface's canvas and consumes it.
    virtual void Render(GPUCompositor* surface) = 0;
};

// The display list's side of the redraw.
struct ViewStageHooks {
    // The antialias factor of the list's stage raster.
    int32_t (*antialiasFactor)(DisplayList* display);
    // Adds a rectangle (supersampled device units) to the dirty region; the whole stage.
    void (*invalidateRect)(DisplayList* display, const SRECT& rect);
    void (*invalidateStage)(DisplayList* display);
    // At most 4 dirty rectangles in window pixels; their number.
    int32_t (*getDirtyRects)(DisplayList* display, SRECT* rects);
    void (*resetDirtyRects)(DisplayList* display);
    // Remaps the stage to the view's size.
    void (*resizeView)(DisplayList* display);
    // The contents scale factor (index 0 of the list's scale factors) and its setter.
    float (*contentsScale)(DisplayList* display);
    void (*setContentsScale)(DisplayList* display, float scale);
    // A window pixel to the stage point (twips) it shows.
    SPOINT (*windowToStage)(DisplayList* display, const SPOINT& pixel);
    // The stage matrix (twips to the stage's pixels).
    void (*stageMatrix)(DisplayList* display, GeomMatrix* out);
    // Whether a press may drag the view: the stage is zoomed and no text selection began.
    bool (*mayPan)(DisplayList* display);
    // Drags the zoomed view from one window pixel to another (DisplayList::PanBy).
    void (*panBy)(DisplayList* display, const SPOINT& from, const SPOINT& to);
};

// A Stage3D layer that no compositor plane shows: drawn from its fallback canvas (premultiplied,
// top row first) at its window rectangle, beneath the display list.
struct ViewStage3DLayer {
    SRECT windowRect;
    Canvas* canvas;
};

// The script host's side of the Stage3D layers, which stands above this library.
struct ViewStage3DHooks {
    // At most max layers in index order; their number.
    int32_t (*fallbackLayers)(CorePlayer* player, ViewStage3DLayer* out, int32_t max);
    // Each layer of the player's stage places its compositor overlay again, index order.
    void (*updateOverlays)(CorePlayer* player);
    // Each layer of the player's stage that has a context makes it lose its device, index order;
    // with askForNew the layer asks for a new context when script listens for one.
    void (*loseContexts)(CorePlayer* player, bool askForNew);
};

// A StageVideo plane as script placed it: the viewport in stage pixels {left, top, right, bottom},
// the pan and zoom of its picture, whether it is shown, its depth and the flip chain attached to it
// (null: none yet); laid out, the window rectangle the plane covers.
struct ViewStageVideoPlane {
    int32_t plane = 0;
    double viewport[4] = {0, 0, 0, 0};
    double pan[2] = {0, 0};
    double zoom[2] = {1, 1};
    bool enabled = false;
    int32_t depth = 0;
    StageVideoSurface* surface = nullptr;
    SRECT windowRect;
    StageVideoObject* node = nullptr;
};

// The script host's side of the StageVideo list, which stands above this library: the stage keeps
// the nodes (the collector finds them there), the View decides when they are made and destroyed.
struct ViewStageVideoHooks {
    // The stage of the player's script host, or none.
    StageObject* (*stageOf)(CorePlayer* player) = nullptr;
    // The nodes in list order: their number, and the node at an index (none past the end).
    int32_t (*length)(StageObject* stage) = nullptr;
    StageVideoObject* (*at)(StageObject* stage, int32_t index) = nullptr;
    // The stage raises its StageVideo availability event with what the View offers now.
    void (*dispatchAvailability)(StageObject* stage) = nullptr;
    // A new node for the plane of that index, put at the list's end; none when none can be made.
    StageVideoObject* (*create)(StageObject* stage, int32_t plane) = nullptr;
    // Every node is destroyed (its listeners hear it) and the list emptied.
    void (*destroyAll)(StageObject* stage) = nullptr;
    // Where script placed the node, and its flip chain.
    void (*describe)(StageVideoObject* node, ViewStageVideoPlane* out) = nullptr;
    // The layout's geometry for a chain (StageVideoSurface::PlaceInWindow): its window rectangle
    // {left, right, top, bottom}, pan, zoom and z position.
    void (*placeChain)(StageVideoSurface* chain, const int32_t windowRect[4], const double pan[2], const double zoom[2],
                       int32_t z) = nullptr;
    // A node whose stream renders by itself lays out that stream: the viewport in window pixels
    // {left, right, top, bottom}.
    void (*layoutStream)(StageVideoObject* node, const int32_t windowRect[4]) = nullptr;
};

// The player's side of the pointer (stage twips, the player's event kinds), which stands above
// this library: the program installs it where it makes the player.
// What the player knows of a release that the soft keyboard follows.
struct ViewReleaseTargets {
    SObject* released = nullptr;      // the object under the release
    SObject* focusedField = nullptr;  // the editable text field that has the focus
    SObject* pressedField = nullptr;  // the text field the press began in
    SObject* scriptFocus = nullptr;   // the script focus object
    bool focusWantsKeyboard = false;  // the script focus object asks for a soft keyboard
    bool hostKeepsKeyboard = false;   // the script host keeps the keyboard up past a release elsewhere
    bool fieldTookRelease = false;    // the focused field ended its selection with this release
};

struct ViewInputHooks {
    bool (*pointer)(CorePlayer* player, int32_t kind, int32_t x, int32_t y, int32_t clickCount);
    bool (*wheel)(CorePlayer* player, int32_t delta, int32_t x, int32_t y);
    // The platform shows the cursor of the player's current state (CorePlayer::UpdateCursor).
    void (*cursor)(CorePlayer* player);
    // After the player had a release at a stage point: what it met there.
    void (*releaseTargets)(CorePlayer* player, int32_t x, int32_t y, ViewReleaseTargets* out);
    // A text field's screen bounds (twips) and its caret rectangle in stage coordinates; false for
    // a read-only field or an object that is no field.
    bool (*fieldKeyboardArea)(CorePlayer* player, SObject* field, SRECT* bounds, SRECT* caret);
    // An object's screen bounds (twips) and its soft-keyboard area of interest in stage coordinates.
    void (*objectKeyboardArea)(CorePlayer* player, SObject* object, SRECT* bounds, SRECT* interest);
};

// The player's side of the keys, which stands above this library as the pointer's does: the
// program installs it where it makes the player.
struct ViewKeyHooks {
    // The player takes the key as its current key and raises script's "keyDown" or "keyUp" on the
    // focused object (else the stage), then the legacy clips' key events and the Key listeners'
    // broadcast. prevented: script prevented the default. True when anything heard it.
    bool (*key)(CorePlayer* player, PlatformKeyEvent& key, bool down, bool* prevented);
    // Legacy clips and buttons whose key-press actions take this key; true when one took it.
    bool (*pressActions)(CorePlayer* player, PlatformKeyEvent& key);
    // A clipboard command key as its script event on the focused object (content that has them,
    // the focus not a text field); true when script heard it.
    bool (*clipboardCommand)(CorePlayer* player, PlatformKeyEvent& key);
    // Tab and Shift-Tab, the arrows, Enter and space on the tab focus; with out (may be null), a Tab
    // past either end keeps the focus and reports the direction there, else the order wraps
    // round. True when the key moved or pressed the focus.
    bool (*focusNavigation)(CorePlayer* player, PlatformKeyEvent& key, int32_t* out);
    // The key applied to the focused text field, else to script as "textInput".
    bool (*text)(CorePlayer* player, PlatformKeyEvent& key);
};

// One target of text input and composition: the focused text field, or the stage's script
// text-input client when no field has the focus. Offsets are UTF-16 units of the target's text.
class ViewTextTarget {
public:
    virtual ~ViewTextTarget() = default;
    virtual bool IsEditable() = 0;
    // Replaces the selection with the text (a field raises its "textInput" first, which may
    // prevent it, then its "change"); the result the View gives.
    virtual bool InsertText(const std::u16string& text) = 0;
    // Shows the composition in place of the old one (or the selection), [start, end) selected.
    virtual void SetComposition(const std::u16string& text, int32_t start, int32_t end) = 0;
    virtual void EndComposition(const std::u16string& text, bool commit) = 0;
    // The selection, ordered; selected: the field's selection is shown. False when none.
    virtual bool GetSelection(int32_t* start, int32_t* end) = 0;
    virtual void SetSelection(int32_t start, int32_t end) = 0;
    virtual bool GetCompositionRange(int32_t* start, int32_t* end) = 0;
    // The bounds of [start, end) (a caret when equal) in stage twips; false when it has none.
    virtual bool GetCharacterRect(int32_t start, int32_t end, SRECT* rect) = 0;
    virtual bool GetTextInRange(int32_t start, int32_t end, std::u16string* out) = 0;
};

// The player's side of text input, which stands above this library: the focused text field's
// target and the script text-input client's, owned by the player's side (null: none).
struct ViewTextHooks {
    ViewTextTarget* (*focusedEditText)(CorePlayer* player);
    ViewTextTarget* (*textInputClient)(CorePlayer* player);
    // Whether script gave the view an input-method client (an "imeStartComposition" listener
    // handed one over) that the composition has not yet been confirmed to.
    bool (*hasImeClient)(View* view);
};

// What stands between one player's stage and the window that shows it: the View keeps the
// player, the display list, its platform client (which it owns) and the screen surface the stage
// is drawn into. Everything platform-specific goes through the client; a View starts with a
// NullViewClient, so the client is never missing before destruction. Main thread only; the
// surface lock guards the surface pointer for readers on other threads. Lock order: the player
// lock, then the surface lock.
//
// The View reaches the display list (which stands above this library) through s_stage, which
// the display list's library fills in.
// Something that may take a mouse event before the View handles it (a built-in overlay of the
// player's); true consumes the event.
class MouseListener {
public:
    virtual ~MouseListener() = default;
    virtual bool OnPress(View* /*view*/, int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual bool OnMove(View* /*view*/, int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual bool OnRelease(View* /*view*/, int32_t /*x*/, int32_t /*y*/) { return false; }
};

// The listeners in the order they were added; the list does not own them, so it asserts when it
// is destroyed while one is still registered.
class EventListenerList {
public:
    EventListenerList() = default;
    EventListenerList(const EventListenerList&) = delete;
    EventListenerList& operator=(const EventListenerList&) = delete;
    ~EventListenerList();
    void Add(MouseListener* listener);
    void Remove(MouseListener* listener);
    bool Empty() const { return m_listeners.empty(); }
    const std::vector<MouseListener*>& Listeners() const { return m_listeners; }

private:
    std::vector<MouseListener*> m_listeners;
};

class View {
public:
    // The render-mode names, by index.
    static constexpr int32_t kRenderAuto = 0;
    static constexpr int32_t kRenderCpu = 1;
    static constexpr int32_t kRenderGpu = 2;
    static constexpr int32_t kRenderDirect = 3;
    static constexpr int32_t kRenderWindowless = 4;
    static constexpr int32_t kRenderTransparent = 5;
    static const char* RenderModeName(int32_t mode);
    // Screen-surface kinds: 0 plain, 1 hardware-scaled for full screen.
    static constexpr int32_t kSurfacePlain = 0;
    static constexpr int32_t kSurfaceHardwareScaled = 1;
    // The GPU lock's purposes around the StageVideo layout.
    static constexpr int32_t kGpuPresent = 4;
    static constexpr int32_t kGpuFlush = 20;
    static constexpr int32_t kStageVideoPlanes = 8;
    static constexpr int32_t kStage3DLayers = 4;
    // Flag of CreateCanvas: the client may make the canvas when there is no surface.
    static constexpr uint32_t kCanvasFromClient = 0x100;
    // The purgeable-memory category of the screen canvas.
    static constexpr int32_t kScreenCanvasCategory = 11;

    static inline ViewStageHooks s_stage;
    static inline ViewInputHooks s_input;
    static inline ViewKeyHooks s_keys;
    static inline ViewTextHooks s_text;
    static inline ViewStage3DHooks s_stage3D;
    static inline ViewStageVideoHooks s_stageVideo;
    // The process-wide debug setting: StageVideo planes are software ones and cleared software
    // frames are marked.
    static inline std::atomic<bool> s_softwareStageVideo{false};
    // The longest composition or range text the View copies (UTF-16 units).
    static constexpr size_t kMaxTextLength = 0x7FFFFFFE;

    View(CorePlayer* player, DisplayList* display);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    CorePlayer* GetPlayer() const { return m_player; }
    DisplayList* GetDisplayList() const { return m_displayList; }
    ViewClient* GetClient() const { return m_client; }
    // Replaces the client (a null one is refused) and deletes the previous one.
    void SetClient(ViewClient* client);
    // The platform window the view shows in (not owned: it lives on the player's heap), set by
    // the program while the window is open; the window's script object binds to it.
    void SetPlatformWindow(PlatformWindow* window) { m_platformWindow = window; }
    PlatformWindow* GetPlatformWindow() const { return m_platformWindow; }

    // Geometry and full screen.
    void GetClientRect(SRECT* out);
    void GetClientRectInPoints(SRECT* out);
    bool IsFullScreen();
    bool IsFullScreenInteractive();
    bool SetFullScreen(bool on, bool interactive);
    // A full-screen change is being carried out: the client's SetFullScreen has not returned.
    bool IsFullScreenChanging() const { return m_fullScreenChanging; }
    void OnFullScreen(bool fullScreen, bool interactive);
    void GetUpdateClip(SRECT* out) const { *out = m_updateClip; }
    void SetRenderMode(int32_t mode) { m_renderMode = mode; }
    int32_t GetRenderMode() const { return m_renderMode; }
    void UpdateMousePosition();
    // The notice of a changed stage-surface scale; nothing to do here.
    void ScaleFactorChanged() {}

    // Mouse lock (possible only in full screen, when nothing modal is up).
    bool SetMouseLock(bool on);
    bool IsMouseLocked();
    bool IsCursorVisible();

    // The redraw: the dirty rectangles into the screen surface, then one present.
    void UpdateScreen();
    // Seconds since the view showed its first frame (0 before it has).
    double FramePresentationTime();
    bool UpdateBuffer(bool redrawAll);
    GPUCompositor* CreateScreenSurface(const SRECT& clientRect);
    // With a screen surface, the Stage3D layers' overlays follow the stage's new size and place.
    void UpdateStage3DOverlays();
    // Every Stage3D layer's context loses its device (layers 0-3): its back-end goes and the layer
    // asks for a new one when script listens. The layers are the stage's, reached through the
    // player: at the View's end their contexts go and no new one is asked of this View.
    void LoseStage3DContexts();
    void ReleaseStage3Ds();
    // The last screen-surface creation allowed a hardware-scaled surface (the process settings did
    // not disable hardware acceleration); Stage3D requests go to the software back-end otherwise.
    bool HardwareFullScreenScaling() const { return m_hardwareFullScreenScaling; }
    void AttachScreenSurface(GPUCompositor* surface);
    void ReleaseScreenSurface();
    bool DrawDirtyRect(const SRECT* rect, bool present);
    void PresentScreenSurface();
    void InvalidateDirtyRects();
    Canvas* CreateCanvas(int32_t width, int32_t height, int32_t pixelFormat, uint32_t flags);
    GPUCompositor* GetScreenSurface() const { return m_screenSurface.get(); }
    void SetStageRenderer(ViewStageRenderer* renderer) { m_renderer = renderer; }
    void SetBufferUpdatesAllowed(bool allowed) { m_bufferUpdatesAllowed = allowed; }
    // Whether the GPU back-end may be tried, and whether GPU video planes are allowed.
    bool AllowsGpu() const { return m_gpuAllowed != 0; }
    void SetAllowsGpu(bool allowed) { m_gpuAllowed = allowed ? 1 : 0; }
    bool AllowsGpuVideo() const { return m_gpuVideo != 0; }
    void SetAllowsGpuVideo(bool allowed) { m_gpuVideo = allowed ? 1 : 0; }
    // The planes' window rectangles join the dirty region (the stand-in StageVideo list sets them).
    void SetStageVideoPlaneRect(int32_t plane, const SRECT* windowRect);
    // A StageVideo or Stage3D viewport {left, top, right, bottom} in stage pixels as the window
    // rectangle it covers; all zero when disabled or without area, and empty (every edge the
    // empty marker) when the stage maps it to a point.
    SRECT ViewportToPixels(const double viewport[4], bool enabled);
    static SRECT ViewportToPixels(const GeomMatrix& stage, const double viewport[4], bool enabled);
    // A window rectangle scaled to supersampled units: empty when the product leaves 32 bits.
    static SRECT ScaleToDevice(const SRECT& windowRect, int32_t antialiasFactor);

    // Mouse input in window pixels, handed to the player at the stage point they show; true when
    // the player heard it. Under mouse lock a move carries the deltas (relative).
    bool OnMouseDown(int32_t x, int32_t y, int32_t clickCount);
    bool OnMouseUp(int32_t x, int32_t y, int32_t clickCount);
    // Listeners are offered every press, motion and release before the View handles it; the
    // first that takes one ends the handler. The View does not own them.
    void AddMouseListener(MouseListener* listener);
    void RemoveMouseListener(MouseListener* listener);
    bool OnRightMouseDown(int32_t x, int32_t y, int32_t clickCount);
    bool OnRightMouseUp(int32_t x, int32_t y, int32_t clickCount);
    bool OnMiddleMouseDown(int32_t x, int32_t y, int32_t clickCount);
    bool OnMiddleMouseUp(int32_t x, int32_t y, int32_t clickCount);
    bool OnMouseMove(int32_t x, int32_t y, bool force, bool relative);
    bool OnMouseWheel(int32_t delta, int32_t x, int32_t y);
    void OnMouseExit(bool left);
    // The stage point (twips) a window pixel shows.
    SPOINT WindowToStage(int32_t x, int32_t y);

    // Keyboard input: a key down (suppress: the platform is to drop the key's text, set also on
    // every early exit), then, unless it said so, the key press with the same record; a key up
    // on release. True when the player heard the key.
    virtual bool OnKeyDown(PlatformKeyEvent& key, bool* suppress = nullptr);
    virtual bool OnKeyUp(PlatformKeyEvent& key);
    // force: the key press runs although script prevented its key down.
    bool OnKeyPress(PlatformKeyEvent& key, bool force, int32_t* out = nullptr);
    bool HandleFocusNavigationKey(PlatformKeyEvent& key, int32_t* out = nullptr);
    int32_t PendingKeyDowns() const { return m_pendingKeyDowns; }

    // Text input and composition, routed to the focused text field, else to the script
    // text-input client; false (or nothing) when the player may not be entered or neither exists.
    bool InsertText(const std::u16string& text);
    bool SetCompositionText(const std::u16string& text, int32_t start, int32_t end);
    void EndComposition(bool commit);
    void AbandonComposition(bool commit);
    bool GetSelectedRange(int32_t* start, int32_t* end);
    void SetSelectedRange(int32_t start, int32_t end);
    bool GetCompositionRange(int32_t* start, int32_t* end);
    bool GetCharacterRect(int32_t start, int32_t end, SRECT* rect);
    bool GetTextInRange(int32_t start, int32_t end, std::u16string* out);
    // The composition's clauses, which the platform fills while it composes.
    std::vector<CompositionClause>& GetCompositionClauses() { return m_compositionClauses; }
    const std::u16string& GetCompositionString() const { return m_compositionString; }
    ViewTextTarget* GetFocusedEditText();
    ViewTextTarget* GetTextInputClient();

    // Forwarders of the script API and text fields to the client.
    bool IsIMEEnabled();
    void EnableIME(bool on);
    std::string GetIMEConversionMode();
    bool SetIMEConversionMode(const std::string& mode);
    bool SetCompositionString(const std::u16string& composition);
    bool DoConversion();
    void CompositionSelectionChanged(int32_t start, int32_t end);
    void EnableLegacyTextInputForMovie();
    void DisableLegacyTextInput();
    bool SetLegacyTextInput(bool on);
    bool IsLegacyTextInput();
    void NotifyTextFieldFocus(bool focused);
    void NotifyTextFieldBounds(SObject* field, const SRECT& bounds);
    bool TracksTextFieldBounds(SObject* field);
    void NotifyTextEditing(bool active);
    bool RequestSoftKeyboard(bool show, SObject* object);
    bool SupportsSoftKeyboard() { return m_client->SupportsSoftKeyboard(); }
    // The soft keyboard for an editable field the user released on: the field's screen bounds and
    // its caret go to the player when the keyboard shows. True when it shows.
    bool UpdateSoftKeyboardArea(SObject* field);
    void SetCompositionBusy(bool busy) { m_compositionBusy = busy; }
    bool IsCompositionBusy() const { return m_compositionBusy; }
    void SetLastFocusObject(SObject* object) { m_lastFocusObject = object; }

    // What the display list and the bindings still ask of the platform client directly.
    void SyncAfterResize() { m_client->SyncAfterResize(); }
    SRECT GetScreenRect() { return m_client->GetScreenRect(); }
    bool ClientHandlesIme() { return m_client->ClientHandlesIme(); }
    void CompositionAbandoned(int32_t how) { m_client->CompositionAbandoned(how); }
    void SetImeUpdating(bool updating) { m_client->SetImeUpdating(updating); }
    void SetImeCompositionDispatch(bool dispatching) { m_client->SetImeCompositionDispatch(dispatching); }
    void EnableTextInput(bool enabled) { m_client->EnableTextInput(enabled); }
    void ShowTextInput(bool shown) { m_client->ShowTextInput(shown); }
    void SetSoftKeyboard(bool raised) { m_client->SetSoftKeyboard(raised); }
    void SetTextInputRect(const SRECT& bounds) { m_client->SetTextInputRect(bounds); }
    bool WantsCaretRect() { return m_client->WantsCaretRect(); }
    void SetCaretRect(const SRECT& caret) { m_client->SetCaretRect(caret); }
    bool HasInputHelper() { return m_client->HasInputHelper(); }
    bool NotifyInputHelperPassword(int32_t argument) { return m_client->NotifyInputHelperPassword(argument); }
    void SetFocusedFieldLegacy(bool olderThanVersion6) { m_client->SetFocusedFieldLegacy(olderThanVersion6); }
    bool HasStageVideoHost() { return m_client->HasStageVideoHost(); }
    int32_t StageVideoPlaneCount() { return m_client->StageVideoPlaneCount(); }
    // The surface behind a plane: the compositor's, else the client's software plane while the
    // plane is available.
    StageVideoSurface* StageVideoPlaneSurface(int32_t plane);
    // The planes content may use: the compositor's (unless the debug setting forces software
    // planes), else 8 software ones for content from DWZ 26 on (or with the debug setting) when
    // the client draws them; 0 when the platform has none.
    int32_t GetStageVideoCount();
    // The stage hears whether StageVideo is available (a surface came, or a privacy dialog that
    // could have changed the answer closed).
    void DispatchStageVideoAvailability();
    // The content version software planes need when the running content is older and its
    // back-end would draw them (its StageVideo list is empty only for its version); 0 otherwise.
    int32_t StageVideoVersionNeeded();
    static constexpr int32_t kSoftwareStageVideoVersion = 26;
    std::vector<int32_t> StageVideoColorSpaces(int32_t plane) { return m_client->StageVideoColorSpaces(plane); }
    bool StageVideoHardware() { return m_client->StageVideoHardware(); }
    std::string StageVideoDriverDescription() { return m_client->StageVideoDriverDescription(); }
    // The planes are laid out again at the next update; whole: the stage is redrawn whole too.
    void InvalidateStageVideos(bool whole);
    // The stage whose StageVideo list the View works on while this lives: the stage's own calls
    // name it, since a View need not know its player; otherwise the player's stage.
    class StageVideoListUse {
    public:
        StageVideoListUse(View* view, StageObject* stage)
            : m_view(view), m_saved(view != nullptr ? std::exchange(view->m_stageVideoStage, stage) : nullptr) {}
        ~StageVideoListUse() {
            if (m_view != nullptr) m_view->m_stageVideoStage = m_saved;
        }
        StageVideoListUse(const StageVideoListUse&) = delete;
        StageVideoListUse& operator=(const StageVideoListUse&) = delete;

    private:
        View* m_view;
        StageObject* m_saved;
    };
    // The stage's StageVideo list matches the planes now available: rebuilt (every node destroyed,
    // one made per plane) when their number changed. True when there are planes.
    bool SyncStageVideoList();
    // Every node destroyed after it left its plane; the list and the count cleared.
    void DestroyStageVideos();
    // The node leaves the compositor's plane and the plane slot it was laid out in.
    void DetachStageVideoPlane(StageVideoObject* node);
    StageVideoObject* GetStageVideoAt(int32_t index);
    StageVideoObject* FindStageVideoByFlipChain(const StageVideoSurface* chain);
    // A new flip chain for a StageVideo (the caller owns it): the compositor's when it has planes
    // and the debug setting does not force software ones, else the client's software chain.
    BaseFlipChain* CreateFlipChain();
    // Decoders for video: the compositor's (taken under the surface lock), none when it has none.
    // The streaming media path's decoder and component are never the compositor's while the debug
    // setting forces software StageVideo; the caller then falls back to the client's decoder.
    void* CreateStreamDecoder(int32_t codec, bool hardware);
    // With the debug setting on, only a software request reaches the compositor; a software
    // request it cannot serve goes to the client's hardware decoder.
    void* CreateVideoDecoder(int32_t codec, bool hardware);
    void* CreateStreamVideoComponent(int32_t codec);
    // The layout: each plane's window rectangle (its viewport through the stage, in window
    // pixels); the planes with a chain ordered by depth (equal depths in list order), given their
    // geometry and handed to the compositor as planes in that order; the planes joining the dirty
    // region.
    void UpdateStageVideos();
    // The laid-out planes that have a surface, bottom first.
    const std::vector<ViewStageVideoPlane>& GetStageVideoLayout() const { return m_stageVideoLayout; }
    int32_t StageVideoPlanesInUse() const { return m_stageVideoPlanesInUse; }
    // A viewport in stage pixels as the window pixels it covers: ViewportToPixels maps into the
    // display list's supersampled units.
    SRECT ViewportToWindow(const double viewport[4], bool enabled);

private:
    PlatformWindow* m_platformWindow = nullptr;
    bool MouseLockPossible();
    // One pointer report at its stage point, inside the telemetry span named.
    // locked: under mouse lock the report is at the stage origin (the pointer stands still).
    enum class MouseOffer { kPress, kMove, kRelease };
    // True when a listener took the event; an existing but empty list asserts with the line.
    bool OfferToListeners(MouseOffer offer, int32_t x, int32_t y, int32_t emptyLine);
    bool Pointer(int32_t kind, int32_t x, int32_t y, int32_t clickCount, const char* span, bool locked = false);
    // The stage point of a press, release or wheel: the origin under mouse lock.
    SPOINT LockedPoint(int32_t x, int32_t y);
    // The stage's platform window holds button releases back (it cleared its release flag).
    bool ReleasesBlocked() const;
    // The soft keyboard after a release the player has handled at this stage point.
    void SoftKeyboardAfterRelease(const SPOINT& point);
    void HideSoftKeyboard();
    // The player's process settings, else the process's.
    CoreGlobals* Globals() const;
    void AddStageVideoRects();
    // The stage whose list the View works on, or none.
    StageObject* StageVideoStage() const;
    bool HardwareStageVideo();
    // The compositor's plane of an index gets the chain (none: nothing); false when it refused.
    bool SetCompositorPlane(int32_t index, StageVideoSurface* chain);
    void LayOutStageVideos();
    // What the screen surface makes under the surface lock; none without a surface.
    template <typename Make>
    void* FromCompositor(Make make);
    // True (and an assertion logged) when the client is gone.
    bool NoClient(int32_t line);
    // The player may take a call of the platform (a player that must abort is aborted first).
    bool EnterPlayer();

    bool m_compositionBusy = false;
    CorePlayer* m_player;
    DisplayList* m_displayList;
    std::unique_ptr<TMutex> m_surfaceLock;
    std::unique_ptr<GPUCompositor> m_screenSurface;
    ViewClient* m_client;
    int32_t m_cursorType = 1;
    int32_t m_renderMode = kRenderAuto;
    bool m_fullScreenChanging = false;
    bool m_creatingSurfaceForStageVideo = false;
    int32_t m_stageVideoCount = 0;
    StageObject* m_stageVideoStage = nullptr;
    int32_t m_stageVideoPlanesInUse = 0;
    SRECT m_stageVideoRects[kStageVideoPlanes];
    // The node laid out in each plane slot.
    StageVideoObject* m_stageVideoSlots[kStageVideoPlanes] = {};
    bool m_stageVideoLayoutDirty = true;
    std::vector<ViewStageVideoPlane> m_stageVideoLayout;
    SRECT m_updateClip;
    bool m_hardwareFullScreenScaling = true;
    SObject* m_lastFocusObject = nullptr;
    bool m_mouseLock = false;
    // A press on a zoomed stage that no button or text selection took drags the view.
    bool m_panning = false;
    // Made at the first listener added and kept (empty) after the last one is removed.
    std::unique_ptr<EventListenerList> m_mouseListeners;
    SPOINT m_panStart{0, 0};
    float m_savedContentsScale = 1.0f;
    bool m_contentsScaleSaved = false;
    bool m_bufferUpdatesAllowed = true;
    // The player's frame-capture listeners look at each frame once it is presented; the first
    // frame's time is where presentation times count from.
    void NotifyFrameShown();
    bool m_frameShown = false;
    int32_t m_firstFrameTime = 0;
    ViewStageRenderer* m_renderer = nullptr;
    bool m_keyDownPrevented = false;
    int32_t m_pendingKeyDowns = 0;
    // The key location of the last key-down, which its key-up reports again.
    int32_t m_savedKeyLocation = 0;
    std::u16string m_compositionString;
    std::vector<CompositionClause> m_compositionClauses;
    uint8_t m_gpuAllowed = 0;
    uint8_t m_gpuVideo = 0;
};
