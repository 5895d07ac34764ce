#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/sobject/SObjectHooks.h"

class CorePlayer;
class DisplayList;
class RFill;
class ScriptThread;
struct REdge;
struct SCharacter;

// What a renderer keeps of an object between passes (its built fills, what they were built for);
// freed with the object's cache.
class SObjectRenderData {
public:
    virtual ~SObjectRenderData() = default;
};

// The drawing API's commands of an object, kept for its lifetime (not with its cache).
class SObjectDrawing {
public:
    virtual ~SObjectDrawing() = default;
};

// The cached surface of an object drawn through its own pixels (filters, cached as a bitmap):
// kept across passes and freed with the object.
class SObject;

class SObjectCachedSurface {
public:
    virtual ~SObjectCachedSurface() = default;
    // What the surface's pixels cover (supersampled device units): drawn again when the object
    // goes, as they may reach beyond its device bounds.
    SRECT covered{SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker, SRECT::kEmptyMarker};
    // Whether the object's subtree draws through these pixels (a cache reason is set).
    virtual bool ActiveForDrawing() const { return false; }
    // A rectangle (supersampled device units) of the pixels whose content changed.
    virtual void InvalidateRect(const SRECT& /*rect*/) {}
    // Whether the pixels go to the target through a 3D projection, and whether such pixels of
    // owner hold the 3D objects below it (flattened into its plane) or leave them to be projected
    // onto the target on their own.
    virtual bool ProjectsPixels() const { return false; }
    virtual bool HoldsProjectedChildren(const SObject* /*owner*/) const { return true; }
    // A scroll rectangle (twips, in the object's own space): the object's content shows moved by
    // (-scrollX, -scrollY) and cut to 0..scrollWidth, 0..scrollHeight.
    bool scrolls = false;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    // Where the content of an object drawn through a 3D projection is laid out flat (twips of
    // the parent's space, after the scroll offset): its place on the target is the projection's,
    // so its flat pixels go where they all fit.
    int32_t flatShiftX = 0;
    int32_t flatShiftY = 0;
};

// An object's optional properties, made when one is first stored (none: the shared defaults).
class SObjectAuxiliary {
public:
    virtual ~SObjectAuxiliary() = default;
};

// A node of the display-object tree. Children are kept bottom first in depth order, each linked
// to the one above it.
class SObject {
public:
    // The flag word.
    static constexpr uint32_t kDrawnThisPass = 0x8;
    static constexpr uint32_t kVisible = 0x10;
    static constexpr uint32_t kEndsButtonModeWalk = 0x80;
    static constexpr uint32_t kIsMask = 0x200;
    static constexpr uint32_t kTelemetryModified = 1u << 23;  // bit 7 of the third flag byte
    // Kept out of its parent's properties: its name binds no member of the parent's script
    // object (the parent's own variables stay as they are).
    static constexpr uint32_t kKeepsParentVariables = 1u << 24;
    static constexpr uint32_t kWeakScriptObject = 1u << 25;
    // Placed by a timeline, which keeps the node while it is on the tree, also when a script
    // object is bound to it; the script object takes it over when it leaves.
    static constexpr uint32_t kPlacedByTimeline = 1u << 26;
    // Waiting in the script bindings' queue for its script object.
    static constexpr uint32_t kConstructionQueued = 1u << 27;
    static constexpr uint32_t kMovieRunsInVM = 1u << 31;

    // Change flags (Modify): what changed in this object, and that something below it changed.
    static constexpr uint32_t kChangedDrawing = 0x1;
    static constexpr uint32_t kChangedMaskLinks = 0x20000001;
    static constexpr uint32_t kChangedBelow = 0x2;
    // Only the placement (matrix) changed: what the object draws is the same, only moved.
    static constexpr uint32_t kChangedPosition = 0x100000;
    // In the flag word: script changed the object's matrix, colours or scaling grid.
    static constexpr uint32_t kChangedByScript = 0x4;

    static constexpr int32_t kVersionWithoutMovie = 39;

    SObject(CorePlayer* player, DisplayList* display);
    ~SObject();  // destroys the children with it, but for those a script object owns
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    // ORs the flags into the object, marks every ancestor as changed below and dirties the
    // object's device bounds (and rect, in device units, when given) on its display list.
    void Modify(uint32_t flags, const SRECT* rect = nullptr);
    // Deletes the button's record objects; the next drawing makes them again.
    void FreeRecordObjects();
    void ClearChanges() { m_changes = 0; }
    // The cached surface the object draws into: its nearest ancestor's below the root that draws
    // through one, or null for the stage itself.
    static SObjectCachedSurface* GetSurface(const SObject* object);
    // The surface the object's children draw into: its own when it draws through one.
    static SObjectCachedSurface* GetChildTargetSurface(const SObject* object);
    // Dirties rect (supersampled device units) where the object draws: in the cached surface it
    // draws into, or on its display list's stage when it draws straight there.
    static void InvalidateInTargetSurface(SObject* object, const SRECT& rect);

    int32_t GetDwzVersion() const;
    DisplayList* GetDisplayList() const { return m_display; }
    // The list of the object or of its nearest ancestor that has one: script-made nodes have no
    // list of their own, yet are drawn and hit on their ancestors' list.
    DisplayList* GetOwningDisplayList() const;
    // The root object of the innermost timeline drawing a frame on the object's display list (the
    // player's main one for an object on none), or null.
    SObject* GetDrawingFrameOwner() const;
    CorePlayer* GetCorePlayer() const { return m_player; }

    SObject* FindChild(int32_t depth) const;
    // Bounds of the character and the children in the parent's space (through the matrix), or
    // in the object's own space when local is set; empty when there is nothing.
    void CalcBounds(SRECT* out, bool local) const;
    // What the node asks of the libraries above the display tree, each filled by the library its
    // field names.
    static inline SObjectHooks s_hooks;
    // Bounds of the character and the children through target (the object's own space when
    // null), the object's own matrix not applied.
    void CalcBoundsIn(SRECT* out, const GeomMatrix* target) const;

    bool HasAncestor(const SObject* ancestor) const;
    // The object's matrix followed by its ancestors' up to the root (the stage matrix left out).
    void GetConcatenatedMatrix(GeomMatrix* out) const;
    void GetConcatenatedColorTransform(ColorTransformRecord* out) const;
    // The concatenated matrix followed by the display list's stage matrix: twips to
    // supersampled device units. With point, the device point is mapped into the object's own
    // space. False when the object is not on its display list's tree or the matrix is singular.
    bool GetStageMatrix(GeomMatrix* out, SPOINT* point = nullptr) const;
    // The same through the list the object lies in: its own, or for a node script made (which has
    // none of its own) its nearest ancestor's. False when it lies in none.
    bool GetOwnerStageMatrix(GeomMatrix* out) const;
    // The matrix of the object's content into its parent's space: m_matrix, after the scroll
    // rectangle's offset when it has one.
    void GetContentMatrix(GeomMatrix* out) const;
    // Bounds in supersampled device units.
    bool GetStageBounds(SRECT* out) const;
    // Stage bounds in pixels: divided by the antialias factor, the size rounded up.
    void GetPixelBounds(SRECT* out) const;
    // Whether the device point lies in the object's character bounds (no children).
    bool HitTestShape(const SPOINT& devicePoint) const;

    // Frees the cached render data: the edge lists, and what the node's own record caches.
    void FreeCache();

    // The script object bound to the node, or null (not owned: the script object owns its node
    // and clears this before it goes).
    void* GetScriptObject() const { return m_scriptObject; }
    void SetScriptObject(void* object) { m_scriptObject = object; }

    // The node's legacy-script boolean properties ("useHandCursor", "enabled", "trackAsMenu",
    // "tabEnabled"): what script wrote on its timeline object, which the player's button, cursor
    // and focus code read. The default when the property was never written.
    bool GetBoolProperty(const char* name, bool defaultValue) const {
        if (m_boolProperties == nullptr || name == nullptr) return defaultValue;
        for (const auto& [key, value] : *m_boolProperties)
            if (key == name) return value;
        return defaultValue;
    }
    void SetBoolProperty(const char* name, bool value) {
        if (name == nullptr) return;
        if (m_boolProperties == nullptr)
            m_boolProperties = std::make_unique<std::vector<std::pair<std::string, bool>>>();
        for (auto& [key, stored] : *m_boolProperties) {
            if (key == name) {
                stored = value;
                return;
            }
        }
        m_boolProperties->emplace_back(name, value);
    }

    // The script bindings' side of nodes that script sees (installed by them; null without).
    struct ScriptNodeHooks {
        // A node the timeline placed left the tree (already unlinked from former parent) while a
        // script object is bound to it: the object owns it from now on. The node may be gone when
        // this returns.
        void (*leftTree)(SObject* node, SObject* formerParent);
        // A node waiting for its script object is being deleted.
        void (*dropped)(SObject* node);
    };
    static inline const ScriptNodeHooks* s_scriptNodes = nullptr;
    // A child leaving the tree that its script object keeps: unlinked by the caller, then handed
    // over when a timeline placed it. False (nothing done) when no script object is bound.
    static bool LeaveToScript(SObject* child, SObject* formerParent);
    // The subtree leaves its display list for good (a script object keeps it, perhaps past the
    // list's life): the list forgets it, and it draws as script-made nodes do. ancestors: the list
    // of the nearest ancestor that has one.
    void LeaveDisplayList(DisplayList* ancestors = nullptr);

    SObject* m_parent = nullptr;
    SObject* m_above = nullptr;
    SObject* m_bottomChild = nullptr;
    SCharacter* m_character = nullptr;
    int32_t m_type = 0;  // the character's type when placed
    int32_t m_depth = 0;
    uint32_t m_flags = kVisible;
    uint32_t m_changes = 0;
    GeomMatrix m_matrix;
    // The matrix as scripts see it: rotation in degrees, the axes' angles in 16.16 degrees, the
    // scales in percent.
    double m_rotation = 0;
    int32_t m_xAxisAngle = 0;
    int32_t m_yAxisAngle = 0;
    double m_xScale = 100;
    double m_yScale = 100;
    // The linear part of the matrix the legacy engine's scales and rotation above belong to; a
    // matrix changed since then (the timeline placed the object) gives them again.
    GeomMatrix m_scriptMatrix;
    bool m_scriptMatrixKnown = false;
    // Named by the player ("instance" and its count), not by a placement or script.
    bool m_autoNamed = false;
    ColorTransformRecord m_cxform;
    int32_t m_ratio = 0;
    int32_t m_clipDepth = 0;
    uint8_t m_blendMode = 0;  // 0 and 1 draw without a layer
    // Bitmaps shown at or below the object are drawn smoothed (a legacy clip's forceSmoothing).
    bool m_forceSmoothing = false;
    // A button whose states are display objects of its own: the state it shows through its child
    // (DisplayList::kButtonUp to kButtonOutDown). 0: the button draws its character's up state.
    uint8_t m_buttonState = 0;
    // A button drawn from its character's records: the state it shows (DisplayList::kButtonUp to
    // kButtonOutDown; 0 is up), set as the pointer tracks it.
    uint8_t m_recordState = 0;
    char* m_name = nullptr;
    ScriptThread* m_thread = nullptr;
    SRECT m_devBounds;
    REdge* m_edges = nullptr;                         // owned
    REdge* m_edges2 = nullptr;                        // owned
    RFill* m_fills = nullptr;                         // the fills of the edges, owned by the rasterizer's builders
    SObjectRenderData* m_renderData = nullptr;        // owned; holds the fills of m_fills
    SObjectDrawing* m_drawing = nullptr;              // owned
    SObjectAuxiliary* m_auxiliary = nullptr;          // owned
    SObjectCachedSurface* m_cachedSurface = nullptr;  // owned
    // A button whose records carry filters or blend modes draws each through an object of its own
    // (owned, bottom first through m_above, their parent the button; not its children).
    SObject* m_recordObjects = nullptr;
    uint8_t m_recordObjectsMade = 0;   // 0: not looked at yet; 1: looked at
    SObject* m_maskPartner = nullptr;  // a masked object's mask, or a mask's masked object
    // Keyboard navigation: the object's tab index (-1: none) and its focus-rectangle setting.
    static constexpr uint8_t kFocusRectInherit = 0;
    static constexpr uint8_t kFocusRectOn = 1;
    static constexpr uint8_t kFocusRectOff = 2;
    int32_t m_tabIndex = -1;
    uint8_t m_focusRect = kFocusRectInherit;
    void* m_scriptObject = nullptr;
    // The live count of the objects its movie's timelines made, shared with that movie so that
    // either may go first; one less when this object goes.
    std::shared_ptr<int32_t> m_madeCount;
    // The written legacy boolean properties, by name (few: made on the first write).
    std::unique_ptr<std::vector<std::pair<std::string, bool>>> m_boolProperties;

private:
    // A morph character's bounds at the object's ratio in place of *bounds; left as they are for
    // any other character.
    void MorphBounds(SRECT* bounds) const;

    CorePlayer* m_player;
    DisplayList* m_display;
};
