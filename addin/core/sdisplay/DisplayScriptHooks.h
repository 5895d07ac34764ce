#pragma once
// What the display library asks of the script bindings (zvmglue), which stand above it: one
// structure, DisplaySetters::s_hooks, for the process, each field filled once by the bindings'
// install call named beside it, all made by InstallScriptHostHooks (zvmglue/catalog), which the
// product and the fixtures that make hosts call (tests put their own in). A null field: no
// bindings are linked.

#include <cstdint>

class CorePlayer;
class PlayerToplevel;
class PurgeableCache;
class SObject;

// What the script bindings know of the script object bound to a node, for the pointer.
struct ScriptMouseFacts {
    bool interactive = false;  // it takes the pointer at all: the flags below mean something
    bool mouseEnabled = true;
    bool mouseChildren = true;
    bool container = false;  // takes the pointer for its subtree (a Sprite, the Stage, a Loader)
    bool button = false;     // a script button: its hit-test state decides
    bool textField = false;
    bool buttonMode = false;     // a Sprite that acts as a button
    bool handCursor = true;      // a button or Sprite shows the pointing hand over it
    SObject* hitArea = nullptr;  // a container's hit area, or a button's hit-test state
};

struct DisplayScriptHooks {
    // InstallLegacyMovieObjects: makes the script object bound to a legacy movie's root in the
    // toplevel of its movie, or none.
    void* (*makeLegacyMovieObject)(SObject* root, PlayerToplevel* toplevel) = nullptr;
    // InstallScriptMouseEvents: the two listener counts (touch, gesture) of the script object bound
    // to the node (0 when none is bound or it has no listeners).
    void (*listenerCounts)(const SObject* node, int32_t* first, int32_t* second) = nullptr;
    // InstallScriptMouseEvents: the facts of the script object bound to the node for the hit
    // test; false when none is bound.
    bool (*scriptMouseFacts)(SObject* node, ScriptMouseFacts* out) = nullptr;
    // Graphics.readGraphicsData's first call (GraphicsDataReadGlue): whether the script object of
    // reader may read target's (both nodes have script objects). Without it every child is read.
    bool (*mayReadDrawing)(const SObject* reader, const SObject* target) = nullptr;
    // The first telemetry session (PlayerTelemetryGlue): the player's purgeable memory that text
    // fields' device pixels and cached surfaces without a cache of their own count in; null: they
    // are counted nowhere.
    PurgeableCache* (*playerCache)(const CorePlayer* player) = nullptr;
};
