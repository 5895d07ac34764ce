#pragma once

// Runs a compiled program in a fresh VM world: the real builtin library booted over the real
// execution manager under a run mode (interpreting every method, compiling every method with the
// JIT, or mixed: interpreted until a method's countdown runs out, loops handed over by on-stack
// replacement), with `print` as a host function that writes one line per call (its arguments
// converted to strings and joined by spaces, as the Node prelude does). A program that cannot run
// says where and why: which stage, which error, and the builtin native running when it was thrown
// (a stub raises Error #1001).

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/core/VmConfig.h"

class MethodBinding;
class Toplevel;
class ZvmCore;

// The execution manager's policy for one run.
struct VmRunMode {
    // A bare run mode, with no countdown.
    VmRunMode(RunMode m = kRunInterpretOnly, uint32_t c = 0) : mode(m), countdown(c) {}

    RunMode mode;
    // Mixed mode: the calls and loop back-edges a method runs interpreted before it compiles.
    uint32_t countdown;
    // The JIT's options (VmConfig::jitFlags): hardened code blinds its constants.
    uint16_t jitFlags = VmConfig::kJitCse;

    static constexpr uint32_t kSmallCountdown = 3;

    static VmRunMode interpreted() { return {kRunInterpretOnly, 0}; }
    static VmRunMode compileAll() { return {kRunCompileAll, 0}; }
    static VmRunMode mixed(uint32_t countdown = kSmallCountdown) { return {kRunMixed, countdown}; }
    // Every method compiled, hardened.
    static VmRunMode hardened() {
        VmRunMode m{kRunCompileAll, 0};
        m.jitFlags = VmConfig::kJitCse | VmConfig::kJitHardening;
        return m;
    }
    // QUENTH_ADDIN_RUN_MODE=2, 1 or 0 (mixed, with the small countdown), so that a test binary
    // runs again under another policy; interpret-only when unset, and any other value stops the
    // process with a message.
    static VmRunMode fromEnvironment();
    // "interpreted", "compiled", "hardened" or "mixed/N", for test messages.
    std::string describe() const;
};

inline void PrintTo(const VmRunMode& mode, std::ostream* os) { *os << mode.describe(); }

struct VmRun {
    bool ran = false;
    std::string output;
    std::string fault;  // empty when the program ran to its end
    // The program's own methods that ran (the builtin library's not counted), by how they ended
    // up: as machine code, or interpreted (refused by the translator, or a countdown not run out).
    int compiledMethods = 0;
    int interpretedMethods = 0;
    // The JIT's figures for the program's own methods (none in interpret-only runs).
    uint32_t jitMethods = 0;
    uint32_t jitThunks = 0;
    uint64_t jitCompileNanoseconds = 0;
    uint64_t jitCodeBytes = 0;
};

// What a world that runs beside others adds: its engine is attached before the boot and detached
// after the run, and the prelude's functions after `print` are the host's.
class VmWorldHost {
public:
    virtual ~VmWorldHost() = default;
    virtual void attach(ZvmCore* core) = 0;
    virtual void detach(ZvmCore* core) = 0;
    // How many functions follow `print` in the prelude.
    virtual int32_t functionCount() const = 0;
    // The prelude's function `index` (0 the first after `print`); argv[0] is the receiver.
    virtual Atom call(ZvmCore* core, Toplevel* toplevel, int32_t index, int32_t argc, Atom* argv) = 0;
    // Told of each method binding made from the toplevel's making on (the library's classes
    // included), after the manager has set it up.
    virtual void bindingMade(MethodBinding*) {}
};

class VmProgramWorld {
public:
    // The one source file a program is compiled with, first, for its `print`.
    static constexpr const char* kPrintPreludeName = "print.zs";
    static constexpr const char* kPrintPrelude = "function print(...args) {}\n";

    // abc: the program compiled after the prelude, the program's script last. In the compiling run
    // modes the JIT compiles what it can; the rest is interpreted. nativesEntered, when given,
    // receives the names of the builtin natives the program's calls reached.
    static VmRun run(const std::vector<uint8_t>& abc, const VmRunMode& policy,
                     std::set<std::string>* nativesEntered = nullptr);
    static VmRun run(const std::vector<uint8_t>& abc) { return run(abc, VmRunMode::fromEnvironment()); }
    // The same with a host (may be null), in a page heap of its own, on a thread of its own whose
    // stack is 8 MiB (24 under the sanitizers, whose frames are larger), so that a recursion goes
    // about as deep in every build.
    static VmRun run(const std::vector<uint8_t>& abc, VmWorldHost* host, const VmRunMode& policy,
                     std::set<std::string>* nativesEntered = nullptr);
    // The same in a page heap the caller has set up, on the calling thread; host may be null.
    static VmRun runInHeap(const std::vector<uint8_t>& abc, VmWorldHost* host,
                           const VmRunMode& policy = VmRunMode::interpreted(),
                           std::set<std::string>* nativesEntered = nullptr);
};
