#pragma once
// What the LIR stages read of the engine's configuration; the execution manager fills it from
// its own settings.

struct LirConfig {
    // Constants from the bytecode are to be disguised in machine code.
    bool blindConstants = false;
};
