#pragma once

#include <cstdint>

#include "core/SPOINT.h"
#include "core/sdisplay/DisplayScriptHooks.h"
#include "core/sobject/ColorTransform.h"

class CorePlayer;
class PlayerToplevel;
class DisplayList;
class RFill;
class SObject;
class SStroker;
class ScriptThread;
struct REdge;

// The small services that placement, the script bindings and the edge builders call on display
// objects: colour transforms, timelines, masks and single line edges.
class DisplaySetters {
public:
    // Stores the transform when it differs from the object's; true when it did. Callers mark the
    // object changed.
    static bool SetColorTransform(SObject* object, const ColorTransform& transform);
    // Binds the timeline; with one, the object's script-VM flag follows its movie's.
    static void SetTimeline(SObject* object, ScriptThread* timeline);
    // Makes mask (or none) the object's mask: links both ways, releases earlier partners of
    // either, clears the clip depths (clip layers and masks exclude each other) and marks all
    // that changed. False, with nothing changed, when mask is the object itself.
    static bool SetMask(SObject* object, SObject* mask);
    // The script toplevel of the first object up the parent chain that belongs to a movie; none,
    // with a trace, when the chain ends without one.
    static PlayerToplevel* GetToplevel(const SObject* object);
    // One line as a raster edge with the fill on its first side, pushed on the front of edges
    // (or handed to the stroker when one is given); a level line adds nothing unless the given
    // display list collects graphics data.
    static void AddLineEdge(const SPOINT& from, const SPOINT& to, RFill* fill, uint8_t edgeByte, REdge** edges,
                            SStroker* stroker, const DisplayList* list = nullptr);
    // Whether the candidate is the object, one of its ancestors, or (with a surface owner) that
    // owner or one of its ancestors.
    static bool IsOnChain(const SObject* object, const SObject* surfaceOwner, const SObject* candidate);
    // The two listener counts (touch, gesture) of the script objects of the subtree, the object's
    // own included: what the stage's totals lose when the subtree leaves it.
    static void CountFrameListeners(const SObject* object, int32_t* first, int32_t* second);
    // The script object that stands for the root of a legacy movie a script loader loaded: made
    // by the script bindings for the root in the toplevel of its movie and held weakly. None
    // without bindings or when making it failed (its script error is reported as uncaught).
    static void* CreateLegacyMovieScriptObject(SObject* root);
    // What the setters ask of the script bindings, each filled by the install call its field names.
    static inline DisplayScriptHooks s_hooks;
};
