#pragma once

// Writes random well-typed programs in the compiler's language from a seed, for differential
// runs: the same program interpreted, compiled and mixed must print the same lines and fail the
// same way. Programs are deterministic (no time, no randomness at run time), end (every loop is
// counted), stay small in output and memory, and print their values as they go. A program made
// for JavaScript keeps to the forms Node runs with the same meaning once stripped: no vectors,
// every int and uint value already in its range when stored, and errors the VM raises told apart
// only by their class.

#include <cstdint>
#include <string>

class ProgramGenerator {
public:
    // jsCompatible: only the forms that print the same in Node once stripped.
    static std::string generate(uint64_t seed, bool jsCompatible);
};
