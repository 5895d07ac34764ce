#pragma once

#include <array>

#include <cstdint>
#include <string>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/GuardedValue.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/sobject/DisplayListHooks.h"
#include "core/sobject/ScaleFactorSet.h"

class CorePlayer;
class View;
class SObject;
struct SCharacter;

// One placement of a place tag: which of the fields are given is told by the kPlace* flags of
// PlaceFlags.h, those of PlaceObject3's second flag byte shifted into bits 8-15 (kPlaceSecondFlags).
struct PlaceObject {
    static constexpr int32_t kPlaceSecondFlags = 8;
    bool Has(uint8_t secondFlag) const { return (flags >> kPlaceSecondFlags) & secondFlag; }

    uint32_t flags = 0;
    SObject* parent = nullptr;
    SCharacter* character = nullptr;
    int32_t depth = 0;
    GeomMatrix matrix;
    ColorTransformRecord cxform;
    int32_t ratio = 0;
    const char* name = nullptr;
    int32_t clipDepth = 0;
    // The filter list's bytes as the tag holds them (its count byte first), inside the movie's
    // data; read by whoever draws filters (DisplayList::s_hooks.placementSurface).
    const uint8_t* filterList = nullptr;
    int32_t filterListLength = 0;
    uint8_t blendMode = 0;
    bool cacheAsBitmap = false;
    bool visible = true;
    uint32_t backgroundColor = 0;  // ARGB
};

// The tree of one stage: its root and the placements of the timelines into it.
class DisplayList {
public:
    explicit DisplayList(CorePlayer* player);
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    SObject* Root() const { return m_root; }
    CorePlayer* GetCorePlayer() const { return m_player; }
    // The target a print request names while it prints (empty otherwise).
    std::string printTarget;
    // While an object's drawing is replayed for a target that takes strokes as paths: the stroker
    // hands every stroke's segments on unchanged (all), or those of plain solid lines (plain).
    bool passThroughAllStrokes = false;
    bool passThroughPlainStrokes = false;
    // While readGraphicsData walks a subtree of the list (set and cleared together): the edges
    // built keep level lines.
    bool collectingGraphicsData = false;
    bool collectingGraphicsDataEdges = false;
    // A pass that draws one subtree only: objects outside it draw nothing of their own (their
    // children inside it still draw) and cached surfaces outside it are not used. Null: all.
    SObject* renderOnlyRoot = nullptr;

    // A new object for the character at the depth (null when the depth is taken or there is no
    // character), or, with kPlaceMove, the object at the depth changed (its character replaced
    // when one is given); the given fields are copied.
    SObject* PlaceObjectAt(const PlaceObject& placement);
    // Takes the parent's child at the depth off the tree and destroys it, unless a script object is
    // bound to it (that object keeps it); false when there is none.
    bool RemoveObject(SObject* parent, int32_t depth);
    void ClearChildren(SObject* parent);
    int32_t CountChildren(const SObject* parent) const;

    // The view modes' scale modes (low four bits) and alignment bits.
    static constexpr uint32_t kScaleModeMask = 0xF;
    static constexpr uint32_t kShowAll = 0;
    static constexpr uint32_t kNoBorder = 1;
    static constexpr uint32_t kExactFit = 2;
    static constexpr uint32_t kNoScale = 3;
    static constexpr uint32_t kAlignLeft = 0x10;
    static constexpr uint32_t kAlignRight = 0x20;
    static constexpr uint32_t kAlignTop = 0x40;
    static constexpr uint32_t kAlignBottom = 0x80;
    static constexpr uint32_t kNoAlignment = 0x100;
    // The 100 % command shows the top-left corner at one pixel per pixel instead of noScale.
    static constexpr uint32_t kActualSizeTopLeft = 0x1000;
    // How ResizeView redraws: at once, once the window has its size; anything else: not at all.
    static constexpr int32_t kRedrawNow = 1;
    static constexpr int32_t kRedrawLater = 2;
    // The rasterizer's bitmap-mode bits.
    static constexpr uint32_t kBitmapSmoothing = 0x1;
    static constexpr uint32_t kBitmapBestFiltering = 0x4;
    static constexpr int32_t kMaxQuality = 4;           // antialias factor 16
    static constexpr int32_t kMinCameraSource = 16;     // twips
    static constexpr int32_t kMaxStageTwips = 1 << 30;  // the stage rectangle's bound either way

    // The stage matrix that shows source (twips) in view (pixels; an empty one is the source in
    // pixels) at quality level L (antialias factor 2^L) by the mode's scaling and alignment;
    // also sets the antialias factor and the bitmap-mode bits. Nothing when nothing changed.
    void SetCamera(const SRECT& source, const SRECT& view, int32_t quality, uint32_t mode);

    // The view mapping. ResizeView recomputes the stage size, the bitmap switches and the camera
    // from the view's client rectangle, the stage mode, the zoom rectangle, the full-screen
    // source rectangle and the player's quality, then redraws by the kind.
    void ResizeView(int32_t redrawKind);
    // Recomputes stageWidth and stageHeight; in noScale a changed size raises the stage's resize
    // events (not while the player resets). Returns what the events returned.
    bool UpdateStageSize();
    // Zooms by a 16.16 factor (below 1 zooms in) about a view point in pixels, or the centre.
    void ZoomBy(int32_t factor16, const SPOINT* viewPoint);
    // Drags a zoomed view: the movie point under view pixel from moves under to, as far as the
    // view stays inside the movie; redrawn at once.
    void PanBy(const SPOINT& from, const SPOINT& to);
    // Shows the movie area of the size (twips) about the centre (twips), never beyond one twip
    // per view pixel and always inside the movie.
    void ZoomToRect(int32_t width, int32_t height, const SPOINT& centre);
    void ShowAll();
    void ShowActualSize();
    // The display's backing scale factor (values of 0 or less and unchanged ones are ignored).
    void SetScaleFactor(float factor);
    // The view this list draws into: the player's, for its main display list.
    View* GetView() const;
    // The root movie's frame rectangle in twips (empty without a movie).
    SRECT MovieFrame() const;

    // The part of the movie the zoom commands chose (twips; empty: none).
    SRECT zoomRect{SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker};
    // The stage size script sees, in pixels; StageSize reads the movie's frame size until the
    // stage size was first computed (or set).
    int32_t stageWidth = 0;
    int32_t stageHeight = 0;
    int32_t StageSize(bool height) const;

    // Twips to supersampled device units; identity at the start.
    void GetStageMatrix(GeomMatrix* out) const { *out = m_stageMatrix; }
    void SetStageMatrix(const GeomMatrix& matrix);
    // The list's supersampling factor; 4 without a list.
    static int32_t GetAntialiasFactor(const DisplayList* list, CorePlayer* player);

    // The dirty region in supersampled device units (empty when nothing is dirty): its bounds,
    // and the same area as at most kMaxDirtyRects rectangles, so that changes far apart need not
    // redraw what lies between them (none kept once the whole stage is dirty).
    static constexpr int32_t kMaxDirtyRects = 4;
    void InvalidateRect(const SRECT& rect);
    void InvalidateStage();
    const SRECT& DirtyBounds() const { return m_dirty; }
    int32_t DirtyRectCount() const { return m_dirtyWhole ? 0 : m_dirtyRectCount; }
    const SRECT& DirtyRect(int32_t index) const { return m_dirtyRects[static_cast<size_t>(index)]; }
    void ResetDirty() {
        SRECT::SetEmpty(&m_dirty);
        m_dirtyRectCount = 0;
        m_dirtyWhole = false;
    }

    // The topmost visible object under a stage point in twips, or null (also outside the stage
    // rectangle); the last answer is kept for the same point and flags until the tree changes.
    SObject* HitTestPoint(const SPOINT& point, uint8_t flags);
    // The same over the whole tree without the cache; the point in supersampled device units.
    SObject* FindObjectAtPoint(const SPOINT& devicePoint) const;
    // What a placement and the hit test ask of the libraries above (DisplayListHooks.h).
    static inline DisplayListHooks s_hooks;
    // Fills what the player's ResizeView and the View reach display lists through
    // (CorePlayer::s_hooks.resizeView, View::s_stage); InstallPlayerHooks calls it.
    static void InstallPlayerAndViewHooks();
    // The states of buttons whose states are display objects (m_buttonState set); what the script
    // bindings answer about such a button is SObject::s_hooks.buttonStates (ButtonStateHooks.h).
    static constexpr int32_t kButtonUp = 1;
    static constexpr int32_t kButtonOver = 2;
    static constexpr int32_t kButtonDown = 3;
    static constexpr int32_t kButtonOutDown = 4;  // pressed with the pointer outside: shows the over state
    // Shows the state through the bindings (nothing without them); with force also when it is the
    // state shown. What the old state covered is drawn again.
    static void SetButtonState(SObject* button, int32_t state, bool force);
    // A button drawn from its character's records (m_buttonState 0): it draws the state's records
    // (the over state's while pressed outside) from the next pass; what the old state covered is
    // drawn again.
    static void SetRecordButtonState(SObject* button, int32_t state);
    void ClearHitCache() { m_hitValid = false, m_hitObject = nullptr; }
    // Objects call it when they go: what refers to them (the hit cache, the focus) forgets them.
    void ForgetObject(const SObject* object);
    // The same for a subtree leaving the stage: nodes script made belong to no list, yet the hit
    // cache and the focus may name them, and off the stage the collector may free them.
    void ForgetSubtree(const SObject* root);
    // How many objects have left the list so far: a walk that let script run can tell whether the
    // objects it holds may be gone.
    uint64_t ObjectsGone() const { return m_objectsGone; }

    // The timelines whose frames are being drawn, innermost last, by their root objects: a
    // timeline pushes itself while it draws a frame (nested when placing a clip draws the clip's
    // first frame). An object that goes is forgotten (null) in the stack.
    void PushDrawingFrame(SObject* owner);
    void PopDrawingFrame();
    // The innermost of them (which: 0, the only stack), or null when no frame is being drawn.
    SObject* GetFrameStackTop(int32_t which) const;

    // Focus and keyboard navigation. The causes of a focus change:
    static constexpr int32_t kFocusPointer = 1;
    static constexpr int32_t kFocusKeyboard = 2;
    static constexpr int32_t kFocusRestore = 3;  // restored, or set by script
    static constexpr int32_t kFocusDeactivate = 4;
    static constexpr int32_t kFocusButtonKey = 5;  // a focused button pressed with the keyboard
    // Directions of arrow-key navigation.
    static constexpr int32_t kUp = 0;
    static constexpr int32_t kDown = 1;
    static constexpr int32_t kRight = 2;
    static constexpr int32_t kLeft = 3;
    // A tab stop: its stage bounds and its place in the order.
    struct TabEntry {
        SObject* object;
        SRECT bounds;
        int32_t key;
    };
    // Gives the object (null: none) the focus: the button focus and the tab position follow it,
    // then the focus events.
    void SetFocusObject(SObject* object, int32_t cause, bool updateView, int32_t causeValue);
    // Delivers the focus events (onKillFocus, onSetFocus, Selection's onSetFocus) and records
    // focusObject.
    void ChangeFocus(SObject* focus, int32_t causeValue);
    // Gives a text field the typing focus; true when it was made the typing target without being
    // editable.
    bool SetTextFocus(SObject* textField, bool sendEvents);
    // Moves the focus highlight (the focus rectangle) and the button tracking.
    void SetButtonFocus(SObject* object, bool pressed, int32_t cause, bool updateView);
    // The script VM's "mouseFocusChange"/"keyFocusChange"; true when script cancelled the change.
    bool DispatchFocusChange(SObject* object, int32_t cause, int32_t modifier);
    // Tab and Shift-Tab. With wrap, stepping past either end reports 1 (forward) or -1 and keeps
    // the focus; without it the order wraps round.
    void TabToNext(bool backward, int32_t* wrap);
    void RevalidateTabFocus();
    bool MoveFocusInDirection(int32_t direction);
    // Enter or space on a focused button: pressed and released; false when the focus is none.
    bool ActivateFocusedButton();
    // The tab stops in tab order: by tabIndex once any object has one, else by position.
    void BuildTabOrder(std::vector<TabEntry>* out);
    bool IsTabEnabled(SObject* object, int32_t* tabIndex);
    // A press on a script engine's object moves the tab focus to it when it takes tab focus and
    // it and every parent let children take it; else the tab focus and its rectangle go. The
    // focus rectangle shown goes either way. True when the object took the focus.
    bool TakeTabFocusOnPress(SObject* object);
    void RefreshFocusRect();
    void RefreshFocusRectFor(SObject* object);
    bool IsTextFocusTracking() const { return textFocusTracking; }
    // Keeps the tab position (when there is one) for a Tab that finds none to resume from.
    void RememberTabPosition() {
        if (tabFocusObject == nullptr) return;
        lastTabFocusObject = tabFocusObject;
        lastTabFocusBounds = tabFocusBounds;
    }
    // The key of a position in the automatic tab order.
    static int32_t TabKey(const SRECT& bounds) { return bounds.xmin / 3 + bounds.ymin * 2; }

    SObject* focusObject = nullptr;
    SObject* tabFocusObject = nullptr;
    SRECT tabFocusBounds{SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker};
    SObject* lastTabFocusObject = nullptr;
    SRECT lastTabFocusBounds{SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker};
    SObject* textFocusObject = nullptr;
    // A text field of this list holds the typing focus (set as one gains it, cleared as one loses it).
    bool hasFocusedTextField = false;
    // A focused text field bound to a variable, as it was when it left the list: the field placed
    // again at its depth with its path takes the focus back with this selection and these scrolls.
    struct RememberedTextFocus {
        bool valid = false;
        std::string path;
        int32_t depth = 0;
        int64_t selectionBegin = 0, selectionEnd = 0;
        bool dragging = false;
        int32_t hscroll = 0, scroll = 0;
    };
    RememberedTextFocus rememberedTextFocus;
    // Called for the typing field while it still holds its state, just before it leaves the list.
    void NoteTextFocusLeaving(SObject* object) {
        if (object == textFocusObject && s_hooks.textFocusLeaving != nullptr) s_hooks.textFocusLeaving(object);
    }
    SObject* buttonFocusObject = nullptr;  // what the focus highlight is on
    SRECT focusRect{SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker};
    bool focusRectEnabled = true;
    bool textFocusTracking = false;
    int32_t pointerOverTextFocus = 0;
    // Whether the focused text field draws its caret now; the player's caret timer flips it.
    bool caretVisible = false;

    // The stage settings script sets: the scale mode and alignment bits above, and whether the
    // player's menu shows.
    uint32_t stageMode = kShowAll;
    bool showMenu = true;
    // Legacy script made a text field here or turned a field's embedFonts off: the list may hold
    // text the platform draws in device fonts.
    bool holdsDeviceFontText = false;

    ScaleFactorSet m_scaleFactors;
    ScaleFactorSet m_viewScaleFactors;  // the view's copy of the backing factors
    bool m_stageSized = false;
    SRECT m_stageRect;  // twips; nothing is hit while it is empty
    int32_t m_antialiasFactor = 4;
    uint32_t m_bitmapFlags = 0;
    float m_contentScale = 1.0f;  // noScale is drawn at this further scale
    bool m_noBitmapSmoothing = false;
    bool m_bestBitmapFiltering = false;

private:
    void Insert(SObject* parent, SObject* child);
    bool FocusRectShown(const SObject* object) const;
    void CollectTabStops(SObject* object, bool* indexMode, std::vector<TabEntry>* out);
    // The movie area (twips) the view shows now and the inverse of the stage matrix; false
    // without a view, an invertible matrix or an area.
    bool VisibleArea(GeomMatrix* inverse, SRECT* visible);
    // A container's "tabChildren" (script's rule first; true by default).
    bool AllowsTabChildren(SObject* container);
    // Objects held across the focus events, forgotten (null) when they go. Focus changes nest
    // (script moves the focus from inside a focus event), so each takes slots above those of
    // the change it runs in and gives them back when it ends; past the last slot an object reads
    // as gone.
    static constexpr int32_t kMaxHeldFocus = 64;
    int32_t HoldFocus(SObject* object);
    SObject* HeldFocus(int32_t slot) const { return slot >= 0 ? m_heldFocus[slot] : nullptr; }
    SObject* m_heldFocus[kMaxHeldFocus] = {};
    int32_t m_heldFocusCount = 0;
    void Apply(SObject* object, const PlaceObject& placement);

    CorePlayer* m_player;
    SObject* m_root;
    GeomMatrix m_stageMatrix;
    SRECT m_dirty;
    std::array<SRECT, kMaxDirtyRects> m_dirtyRects;
    int32_t m_dirtyRectCount = 0;
    bool m_dirtyWhole = false;
    bool m_hitValid = false;
    SPOINT m_hitPoint;
    uint8_t m_hitFlags = 0;
    SObject* m_hitObject = nullptr;
    uint64_t m_objectsGone = 0;
    std::vector<SObject*> m_frameStack;
    GuardedValue<int32_t> m_frameCount;  // m_frameStack's size, checked on every read
    struct Camera {
        SRECT source, view;
        int32_t quality = -1;
        uint32_t mode = 0;
        float scale = 0;
        uint32_t bitmapFlags = 0;
        bool floatRules = false;
        friend bool operator==(const Camera&, const Camera&) = default;
    } m_camera;
};
