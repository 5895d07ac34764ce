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

struct VmRun {
    bool ran = false;
    std::string output;
    std::string fault;  // empty when the program ran to its end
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
};
