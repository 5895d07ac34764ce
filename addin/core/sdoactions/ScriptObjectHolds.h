#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

class ScriptHeap;
class ScriptObject;

// Objects that records outside every object's variables name while those records live (a load's
// listener record, a connection's listener or queued message), each with its count of records:
// every collection of the engine marks them, and each record holds a counted reference. The engine shares the table, so
// a record that outlives its engine lets go into a table nobody reads any more. Main thread only.
class ScriptObjectHolds {
public:
    void Hold(const ScriptObject* object);
    void Release(const ScriptObject* object);
    // The engine went, and its objects with it: records let go without touching them.
    void EngineGone() { m_engineGone = true; }
    void Mark(ScriptHeap& heap) const;
    int32_t CountOf(const ScriptObject* object) const;

private:
    std::unordered_map<const ScriptObject*, int32_t> m_counts;
    bool m_engineGone = false;
};

// One record's hold of an object, let go when the record goes.
class ScriptObjectHold {
public:
    ScriptObjectHold() = default;
    ScriptObjectHold(ScriptObject* object, std::shared_ptr<ScriptObjectHolds> holds) {
        Reset(object, std::move(holds));
    }
    ~ScriptObjectHold() { Reset(nullptr, nullptr); }
    ScriptObjectHold(const ScriptObjectHold&) = delete;
    ScriptObjectHold& operator=(const ScriptObjectHold&) = delete;

    // Holds object through holds instead (neither may be null to hold anything).
    void Reset(ScriptObject* object, std::shared_ptr<ScriptObjectHolds> holds);
    ScriptObject* get() const { return m_object; }

private:
    ScriptObject* m_object = nullptr;
    std::shared_ptr<ScriptObjectHolds> m_holds;
};
