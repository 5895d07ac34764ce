#pragma once
// What the engine knows of the execution manager: it is told of every new method binding (and
// installs the binding's entry) and of every linked method table, and is deleted with the engine.
// The interpreter and JIT give it its work; the engine's own manager runs nothing: entering a
// method without one stops the process.

#include <cstdint>

#include "vm/core/Atom.h"

class AbcScope;
class MethodBinding;
class MethodInfo;
struct NativeMethodEntry;
class VTable;
class ZvmCore;

class ExecutionManager {
public:
    explicit ExecutionManager(ZvmCore* core) : m_core(core) {}
    virtual ~ExecutionManager() = default;
    ExecutionManager(const ExecutionManager&) = delete;
    ExecutionManager& operator=(const ExecutionManager&) = delete;

    ZvmCore* core() const { return m_core; }
    // True for the execution layer's manager (and what derives from it), which says so when it is
    // made, so that every call finds it from the core without a cast.
    bool isExecLayer() const { return m_execLayer; }

    // A method record was made (native: its native-method table row, null for a body).
    virtual void notifyMethodCreated(MethodInfo*, const NativeMethodEntry*) {}
    // The method's signature was resolved now; it has not been entered yet.
    virtual void notifyMethodResolved(MethodInfo*) {}
    // Installs the binding's entry.
    virtual void notifyMethodBinding(MethodBinding* binding);
    virtual void notifyVTableLinked(VTable*) {}
    // Every script of the scope has its environment; none has run yet.
    virtual void notifyAbcPrepared(AbcScope*) {}

    // The entry of a binding nothing can run: it stops the process.
    static Atom unrunnable(MethodBinding* binding, int32_t argc, Atom* argv);

protected:
    void setExecLayer() { m_execLayer = true; }

private:
    ZvmCore* m_core;
    bool m_execLayer = false;
};
