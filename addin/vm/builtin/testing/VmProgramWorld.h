#pragma once

// Runs a compiled program in a fresh VM world: the real builtin library booted over the real
// execution manager, interpreting every method, with `print` as a host function that writes one
// line per call (its arguments converted to strings and joined by spaces, as the Node prelude
// does). A program that cannot run says where and why: which stage, which error, and the last
// builtin native it entered (a stub raises Error #1001).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vm/core/VmConfig.h"
#include "vm/core/Atom.h"

class Toplevel;
class ZvmCore;

struct VmRun {
    bool ran = false;
    std::string output;
    std::string fault;  // empty when the program ran to its end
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
};

class VmProgramWorld {
public:
    // The one source file a program is compiled with, first, for its `print`.
    static constexpr const char* kPrintPreludeName = "print.zs";
    static constexpr const char* kPrintPrelude = "function print(...args) {}\n";

    // abc: the program compiled after the prelude, the program's script last. In the compiling run
    // modes the JIT compiles what it can; the rest is interpreted. nativesEntered, when given,
    // receives the names of the builtin natives the program's calls reached.
    static VmRun run(const std::vector<uint8_t>& abc, RunMode mode = kRunInterpretOnly,
                     std::set<std::string>* nativesEntered = nullptr);
    // The same in a page heap the caller has set up, on the calling thread; host may be null.
    static VmRun runInHeap(const std::vector<uint8_t>& abc, VmWorldHost* host, RunMode mode = kRunInterpretOnly,
                           std::set<std::string>* nativesEntered = nullptr);
};
