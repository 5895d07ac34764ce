#pragma once

// Runs script programs at once, each in a VM world of its own (VmProgramWorld) on a worker thread
// of one aggregate, so that Mutex and Condition meet real contention. Programs are compiled after
// kPrelude: besides `print`, `share(name, value)` puts a value where every program can read it (as
// a channel item: a Mutex or Condition crosses as its shared state), and `shared(name)` waits until
// some program shared that name, then reads it (a fresh value of the reader's world each time).

#include <cstdint>
#include <vector>

#include "vm/builtin/testing/VmProgramWorld.h"

class VmWorkerWorlds {
public:
    static constexpr const char* kPreludeName = "workers.zs";
    static constexpr const char* kPrelude = "function print(...args) {}\n"
                                            "function share(name: String, value: *): void {}\n"
                                            "function shared(name: String): * { return undefined; }\n";

    // One run per program, in order.
    static std::vector<VmRun> run(const std::vector<std::vector<uint8_t>>& programs);
};
