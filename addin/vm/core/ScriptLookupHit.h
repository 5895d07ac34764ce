#pragma once
// The scope search's shortcut for a name of the pool whose script cache already knows the answer:
// the interpreter takes it inline before the full search of MethodBinding::findProperty.

#include "vm/core/AbcPool.h"
#include "vm/core/Atom.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

// The type a frame's first scope is searched by: the one the outer chain records past its own
// entries (a method's declaring type, for `this`), so that a subclass's members never hide an
// outer name from a base-class method; the value's own type only where nothing is recorded.
inline Traits* firstScopeTraits(Toplevel* top, ScopeChain* outer, Atom first) {
    ScopeTypeChain* types = outer->scopeTraits();
    int32_t position = outer->getSize();
    return types->fullsize() > position ? types->getScopeTraitsAt(position) : top->toTraits(first);
}

// True, with the defining script's global object in found, when the cache answers the search:
// this outer chain and first scope type are among those found not to bind the name (no with scope, at
// most the frame's first scope), and the name's script, found in this method's ABC scope, is
// initialized. Both remembered in the collector's current sweep. Else the full search runs.
[[gnu::always_inline]] inline bool scriptCacheAnswers(MethodBinding* binding, ScopeChain* outer, int32_t scopeDepth,
                                                      const Atom* scopes, int32_t withBase,
                                                      const ScriptLookupCache& cache, Atom* found) {
    if (withBase >= 0 || scopeDepth > 1 || outer == nullptr) return false;
    const uint32_t sweep = binding->core()->gc()->sweeps();
    if (cache.sweep != sweep || cache.scope != outer->abcEnv()) return false;
    Traits* first = scopeDepth > 0 ? firstScopeTraits(binding->toplevel(), outer, scopes[0]) : nullptr;
    if (!cache.knowsMiss(outer, first, sweep)) return false;
    ZvmObject* global = cache.script->global();
    if (global == nullptr) return false;
    *found = global->toAtom();
    return true;
}
