#pragma once

// A script program run both ways the tests compare: stripped to JavaScript and run by Node 20
// (with the one-line `print` prelude), and compiled after the VM's `print` prelude and run in a
// fresh VM world over the real builtin library (VmProgramWorld).

#include "vm/builtin/testing/VmProgramWorld.h"
#include <set>

#include <string>

#include "vm/core/VmConfig.h"

struct ProgramRun {
    bool ran = false;
    std::string output;
    std::string diagnosis;                 // why it did not run, or what Node printed on standard error
    std::set<std::string> nativesEntered;  // in the VM: the builtin natives its calls reached
    // In the VM: the program's methods that ran compiled and interpreted.
    int compiledMethods = 0;
    int interpretedMethods = 0;
};

class ProgramRuns {
public:
    // name: the program's file name without ".zs", for diagnostics.
    static ProgramRun inNode(const std::string& name, const std::string& source);
    // JavaScript as it stands (a stripped program or its hand-written twin), after the prelude.
    static ProgramRun javaScriptInNode(const std::string& js);
    static ProgramRun inVm(const std::string& name, const std::string& source, const VmRunMode& mode);
    static ProgramRun inVm(const std::string& name, const std::string& source) {
        return inVm(name, source, VmRunMode::fromEnvironment());
    }
};
