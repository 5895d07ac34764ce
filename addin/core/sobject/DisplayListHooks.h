#pragma once
// What the display list's placements and hit test ask of the libraries above it, which it may not
// include: one structure, DisplayList::s_hooks, for the process, each field filled by the library
// named beside it when the code that makes a player installs it (tests put their own in). A null
// field: that library is not linked.

#include <cstdint>

struct PlaceObject;
struct SPOINT;
struct SRECT;
class DisplayList;
class SObject;
class ScriptPlayer;

struct DisplayListHooks {
    // The display's hit test (core/sdisplay, DisplayHitTest::Install): the topmost object under a
    // point in supersampled device units, by shape. None: by character bounds.
    SObject* (*shapeHitTest)(const DisplayList* display, const SPOINT& devicePoint) = nullptr;
    // Cached surfaces (core/mcbmpcache, CachedDisplaySurface::InstallPlacementSettings): what a
    // placement's filter list and cache-as-bitmap flag do to the object. None: they are not drawn
    // and nothing is kept of them.
    void (*placementSurface)(SObject* object, const PlaceObject& placement) = nullptr;
    // Text fields (core/sdisplay, EditTextObject::Install): a placement gave the object its
    // character (a new object, or a move that replaces the character), for per-character state.
    void (*objectPlaced)(SObject* object) = nullptr;
    // Text fields (core/sdisplay, EditTextObject::Install): the typing field is leaving the list.
    // None: nothing is remembered of it.
    void (*textFocusLeaving)(SObject* object) = nullptr;
    // The objects' grids (core/sdisplay, SObjectAuxiliaryData::InstallCharacterGrids): a new
    // object takes its character's scale-9 grid. None: grids of characters are not used.
    void (*characterGrid)(SObject* object, const SRECT& grid) = nullptr;
    // Glyph caches (core/sdisplay, InstallFrameCacheAging): once per frame step, stamps the
    // list's glyph renderer with the tick's start and ages its caches from it. None: the caches
    // keep what they hold.
    void (*frameCaches)(DisplayList* list, int32_t tickStartTime) = nullptr;
    // Movies (core/splay, InstallMovieDisplayHooks, when the first movie is made): the root
    // movie's frame, and the sound a button's movie plays for a change of its shown state.
    void (*movieFrame)(const ScriptPlayer* movie, SRECT* out) = nullptr;
    void (*buttonSound)(SObject* button, int32_t from, int32_t to) = nullptr;
};
