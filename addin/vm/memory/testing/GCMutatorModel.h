#pragma once
// A randomized mutator against a shadow model of its object graph: it builds, rewires and drops
// graphs of exactly traced, conservative, finalized, reference-counted, large and weakly
// referenced objects and runs collections in any mode and at any slice boundary. check() reports
// every reachable object that is not intact, every finalization that happened twice or too early,
// and every weak reference that outlived its referent.

#include "vm/memory/GC.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvm::testing {

class GCMutatorModel {
public:
    static constexpr int kSlots = 16;
    enum Kind : int { kExact, kConservative, kLeaf, kCounted, kLarge, kKinds };
    enum Op : int {
        kNew,
        kLink,
        kDrop,
        kCopy,
        kLoadChild,
        kWeak,
        kFullCollect,
        kBeginMarking,
        kSlice,
        kFinishMarking,
        kReap,
        kOps
    };

    // With faultyBarrier the exact objects' first field is stored without the write barrier.
    explicit GCMutatorModel(GC* gc, bool faultyBarrier = false);
    ~GCMutatorModel();
    GCMutatorModel(const GCMutatorModel&) = delete;
    GCMutatorModel& operator=(const GCMutatorModel&) = delete;

    // Three bytes an operation: op, a, b.
    void run(const uint8_t* data, size_t size);
    void step(int op, uint8_t a, uint8_t b);
    // A full collection from idle, then the strict check: every unreachable finalizable object
    // has been finalized exactly once and every weak reference to it is null.
    void collectAndCheckStrict();
    std::vector<std::string> problems() const { return m_problems; }
    void check();

    void* newObject(int kind);
    void setRoot(int slot, void* object);
    void* root(int slot) const { return m_roots[slot]; }
    void link(void* from, int field, void* to);
    void onFinalize(uint64_t id);

private:
    struct Record {
        uint64_t id;
        int kind;
        void* address;
        void* children[3];
        int finalized;
    };
    Record* recordOf(void* object);
    std::vector<uint64_t> reachable();
    bool isCountedKind(const void* object);
    void checkRecord(const Record& record);
    void problem(const std::string& text) { m_problems.push_back(text); }

    GC* m_gc;
    bool m_faultyBarrier;
    std::unordered_map<uint64_t, Record> m_records;
    std::unordered_map<void*, uint64_t> m_byAddress;
    void** m_roots;
    void** m_weakSlots;
    uint64_t m_weakTargets[kSlots] = {};
    GCRoot* m_rootRange;
    GCRoot* m_weakRange;
    std::vector<std::string> m_problems;
};

}  // namespace zvm::testing
