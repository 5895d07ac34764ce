#pragma once
// What a display node asks of the libraries above the display tree, which it may not include: one
// structure, SObject::s_hooks, for the process, each field filled once by the install call of the
// library named beside it; the script bindings' by InstallScriptHostHooks (zvmglue/catalog). A
// null field: that library is not linked.

#include <cstdint>

struct ButtonStateHooks;
class MorphShapeRecords;
class SBitmap;
class ScriptPlayer;
class SObject;
struct SRECT;

struct SObjectHooks {
    // Drawing commands (core/sdisplay, DrawingCommandList::InstallObjectMeasures): the bounds,
    // strokes included, of what an object's drawing commands drew, when it has any (they stand in
    // for its character's).
    bool (*drawingBounds)(const SObject* object, SRECT* out) = nullptr;
    // Text fields (core/sdisplay, the edit-text host's install): a field's own box, which its script
    // or the player may have resized, in place of its character's.
    bool (*fieldBounds)(const SObject* object, SRECT* out) = nullptr;
    // Text lines (core/sdisplay, TextSObject): frees what a node's record caches for drawing beside
    // its edges (a text line's offscreen canvas).
    void (*freeRecordCache)(SObject* object) = nullptr;
    // Shared bitmap bits (core/bmpfilters, SharedBitsRecord's first join): a bitmap whose bits a
    // bitmap data shows without a copy goes, so the data takes them over first.
    void (*sharedBitsGoing)(SBitmap* bitmap) = nullptr;
    // Script buttons (zvmglue, InstallButtonStates): what the bindings answer about a button whose
    // states are display objects; null while no bindings are linked.
    const ButtonStateHooks* buttonStates = nullptr;
    // Movies (core/splay, InstallMovieDisplayHooks, when the first movie is made: no display node
    // has a movie or a morph before): a movie's file version, and a morph shape's bounds at a
    // placement's ratio.
    int32_t (*movieVersion)(const ScriptPlayer* movie) = nullptr;
    void (*morphBoundsAt)(const MorphShapeRecords* morph, int32_t ratio, SRECT* out) = nullptr;
};
