#pragma once
// Hand-built LIR units for the back end's tests: written through the recorder behind the
// saved-register prologue, evaluated by the LIR evaluator and compiled and run natively.

#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirPrinter.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/testing/LirEvaluator.h"
#include "vm/memory/GCHeap.h"
#include "vm/x64/NativeAssembler.h"
#include "vm/x64/testing/NativeDifferential.h"

#include <cstdio>
#include <string>
#include <vector>

// The output of a shell command run with input as its standard input.
std::string runWithInput(const std::string& command, const std::string& input);
// "0x.. 0x.. " for llvm-mc's disassembler.
std::string hexBytes(const uint8_t* code, size_t size);
// llvm-mc's Intel listing of code bytes, for failure messages.
std::string disassemble(const uint8_t* code, size_t size);

struct UnitFixture {
    JitArena arena;
    LirConfig lirConfig;
    LirChunkBuffer buffer{arena};
    LirRecorder recorder{buffer, &lirConfig};
    SavedRegisterPrologue prologue{&recorder};
    LirStage& w = prologue;

    UnitFixture() { w.put0(LirOpcode::Start); }

    // Evaluates the unit and runs it natively over the same parameters; empty when they agree.
    std::string check(const std::vector<int64_t>& params, const NativeConfig& config = NativeConfig()) {
        LirEvalInput input;
        input.params = params;
        input.savedRegisters = {0, 0, 0, 0, 0};
        input.memory = memory;
        LirEvalResult expected = LirEvaluator::run(buffer, input);
        if (expected.outcome == LirEvalResult::kFault) {
            return "evaluator fault: " + expected.fault;
        }
        NativeRun actual = NativeDifferential::run(buffer, config, params.data(), params.size());
        std::string difference = NativeDifferential::compareOutcome(expected, actual);
        if (!difference.empty()) {
            difference += "\n" + LirPrinter::print(buffer);
        }
        return difference;
    }

    std::vector<LirMemoryRange> memory;
};

// A compiled unit kept until the test ends, with its code readable.
struct CompiledUnit {
    JitArena data;
    JitArena tables;
    LirUnit unit;
    NativeAssembler assembler;
    CodeBlockList* list = nullptr;

    CompiledUnit(CodeBlockAllocator& code, LirChunkBuffer& buffer, const NativeConfig& config = NativeConfig(),
                 BlindingKeySource* random = nullptr)
        : assembler(code, data, tables, config) {
        unit.buffer = &buffer;
        assembler.setRandomSource(random);
        assembler.startUnit(unit);
        LirBackwardReader reader(buffer);
        assembler.generateUnit(unit, reader);
        list = assembler.finishUnit(unit);
    }
    const uint8_t* code() const { return NativeAssembler::codeAddress(unit); }
    // The unit's code in its first block, from its first byte.
    std::vector<uint8_t> bytes() const {
        for (CodeBlock* b = list != nullptr ? list->head : nullptr; b != nullptr; b = b->next) {
            if (code() >= b->start() && code() < b->end) {
                return std::vector<uint8_t>(code(), static_cast<const uint8_t*>(b->end));
            }
        }
        return {};
    }
};
