#pragma once
// What the display setters ask of the script bindings (zvmglue), which stand above them: one
// structure, DisplaySetters::s_hooks, for the process, each field filled once by the bindings'
// install call named beside it. A null field: no bindings are linked.

#include <cstdint>

class PlayerToplevel;
class SObject;

struct DisplayScriptHooks {
    // InstallLegacyMovieObjects: makes the script object bound to a legacy movie's root in the
    // toplevel of its movie, or none.
    void* (*makeLegacyMovieObject)(SObject* root, PlayerToplevel* toplevel) = nullptr;
    // InstallScriptMouseEvents: the two listener counts (touch, gesture) of the script object bound
    // to the node (0 when none is bound or it has no listeners).
    void (*listenerCounts)(const SObject* node, int32_t* first, int32_t* second) = nullptr;
};
