#pragma once

// Loads a compiled file the way the VM will: the loader's builtins, stand-ins for the other builtin
// types a program may name (Error and its kinds, Array, Date, ...), then the file in a domain of its own,
// decoded in full, with every class's signatures resolved. Runs a page heap and a collector of
// its own for the call.

#include <cstdint>
#include <string>
#include <vector>

struct VmLoadResult {
    int32_t errorId = 0;   // the VerifyError id, 0 when the file was accepted
    std::string stage;     // where it was refused: "stand-ins", "decode" or "signatures"
    bool ok() const { return errorId == 0; }
};

VmLoadResult loadInVm(const std::vector<uint8_t>& abc);
