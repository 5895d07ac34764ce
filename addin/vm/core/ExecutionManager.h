#pragma once
// What the engine knows of the execution manager: an object it is told things through and deletes
// with itself. The interpreter and JIT give it its work.

class ZvmCore;

class ExecutionManager {
public:
    explicit ExecutionManager(ZvmCore* core) : m_core(core) {}
    virtual ~ExecutionManager() = default;
    ExecutionManager(const ExecutionManager&) = delete;
    ExecutionManager& operator=(const ExecutionManager&) = delete;

    ZvmCore* core() const { return m_core; }

private:
    ZvmCore* m_core;
};
