#pragma once
// Runs LIR units as machine code beside the LIR evaluator and reports any difference in
// outcome, value or memory: the back end's oracle check, shared by its tests and fuzz target.

#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirStage.h"
#include "vm/lir/testing/LirEvaluator.h"
#include "vm/x64/NativeAssembler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A stage that follows Start with the five saved-register parameters, as the translator's
// prologue does, so compiled code gives rbx and r12-r15 back as it found them; and that clears
// every stack block when it is made, since the evaluator's start out zeroed and a frame's do not.
class SavedRegisterPrologue : public LirStage {
public:
    explicit SavedRegisterPrologue(LirStage* next) : LirStage(next) {}
    LirIns* put0(LirOpcode op) override;
    LirIns* putStackAlloc(uint32_t bytes) override;
};

struct NativeRun {
    int error = 0;    // the assembler's
    int64_t rax = 0;  // what the unit's code returned
    size_t codeBytes = 0;
    std::vector<uint8_t> code;  // the unit's code from its first byte, for failure messages
};

class NativeDifferential {
public:
    // Compiles the unit and calls it with up to six integer parameters.
    static NativeRun run(const LirChunkBuffer& buffer, const NativeConfig& config, const int64_t* params, size_t count);
    // The random unit of the bytes, evaluated and run natively; empty when both agree.
    // listing, when given, receives the unit's LIR and code bytes on a difference.
    static std::string compareRandom(const uint8_t* data, size_t size, const NativeConfig& config, bool blindConstants,
                                     std::string* listing = nullptr, std::vector<uint8_t>* code = nullptr);
    // Compares a native run with an evaluation: empty when they agree.
    static std::string compareOutcome(const LirEvalResult& expected, const NativeRun& actual);
};
