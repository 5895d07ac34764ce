#include "vm/x64/testing/NativeDifferential.h"

#include "vm/lir/ConstantFolder.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirPrinter.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/testing/LirRandomUnit.h"

#include "vm/memory/GCHeap.h"

#include <cmath>
#include <cstring>
#include <memory>

LirIns* SavedRegisterPrologue::put0(LirOpcode op) {
    LirIns* ins = m_next->put0(op);
    if (op == LirOpcode::Start) {
        for (uint8_t i = 0; i < LirChunkBuffer::kSavedRegisterParams; ++i) {
            m_next->putParam(i, 1);
        }
    }
    return ins;
}

LirIns* SavedRegisterPrologue::putStackAlloc(uint32_t bytes) {
    LirIns* block = m_next->putStackAlloc(bytes);
    LirIns* zero = m_next->putImmI32(0, false);
    for (uint32_t offset = 0; offset + 4 <= bytes; offset += 4) {
        m_next->putStore(LirOpcode::StoreI32, zero, block, static_cast<int32_t>(offset), kRegionAny);
    }
    return block;
}

namespace {

// Code memory for the whole process: the page heap comes up once, before the first block.
CodeBlockAllocator& codeMemory() {
    static bool heapReady = [] {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeapConfig config;
            config.initialSize = 0;
            zvm::GCHeap::init(config);
        }
        return true;
    }();
    (void)heapReady;
    static CodeBlockAllocator allocator;
    return allocator;
}

// Keys for constant blinding, the same every run so a failure repeats.
class FixedRandom : public BlindingKeySource {
public:
    uint32_t nextRandom() override {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    uint32_t m_state = 0x9E3779B9;
};

using Entry = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);

bool sameSlot(const uint8_t* a, const uint8_t* b, unsigned slot) {
    if (slot % 4 == 2) {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(a, b, 8) == 0;
    }
    if (slot % 4 == 3) {
        float x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return ((std::isnan(x) && std::isnan(y)) || std::memcmp(a, b, 4) == 0) && std::memcmp(a + 4, b + 4, 4) == 0;
    }
    return std::memcmp(a, b, 8) == 0;
}

}  // namespace

NativeRun NativeDifferential::run(const LirChunkBuffer& buffer, const NativeConfig& config, const int64_t* params,
                                  size_t count) {
    NativeRun result;
    JitArena data;
    JitArena tables;
    LirUnit unit;
    unit.buffer = const_cast<LirChunkBuffer*>(&buffer);
    CodeBlockAllocator& code = codeMemory();
    NativeAssembler assembler(code, data, tables, config);
    FixedRandom random;
    assembler.setRandomSource(&random);
    assembler.startUnit(unit);
    LirBackwardReader reader(buffer);
    assembler.generateUnit(unit, reader);
    CodeBlockList* list = assembler.finishUnit(unit);
    result.error = assembler.error();
    if (list == nullptr) {
        return result;
    }
    for (CodeBlock* block = list->head; block != nullptr; block = block->next) {
        result.codeBytes += block->size();
    }
    // The main block's code from the unit's first byte (later blocks are reached by jumps).
    for (CodeBlock* block = list->head; block != nullptr; block = block->next) {
        const uint8_t* start = NativeAssembler::codeAddress(unit);
        if (start >= block->start() && start < block->end) {
            result.code.assign(start, static_cast<const uint8_t*>(block->end));
        }
    }
    int64_t p[6] = {};
    for (size_t i = 0; i < count && i < 6; ++i) {
        p[i] = params[i];
    }
    auto entry = reinterpret_cast<Entry>(const_cast<uint8_t*>(NativeAssembler::codeAddress(unit)));
    result.rax = entry(p[0], p[1], p[2], p[3], p[4], p[5]);
    code.freeAll(*list);
    return result;
}

std::string NativeDifferential::compareOutcome(const LirEvalResult& expected, const NativeRun& actual) {
    if (actual.error != 0) {
        return "assembler error " + std::to_string(actual.error);
    }
    if (expected.outcome == LirEvalResult::kExited) {
        if (actual.rax != static_cast<int64_t>(reinterpret_cast<uintptr_t>(expected.guard))) {
            return "the evaluator exited, the code returned " + std::to_string(actual.rax);
        }
        return "";
    }
    if (expected.outcome != LirEvalResult::kReturned) {
        return "";
    }
    bool same = true;
    switch (expected.valueType) {
    case kLirQuad: same = actual.rax == expected.value.quad; break;
    case kLirI32: same = static_cast<int32_t>(actual.rax) == expected.value.i32; break;
    default: break;
    }
    if (!same) {
        return "returned " + std::to_string(static_cast<int32_t>(actual.rax)) + ", the evaluator " +
               std::to_string(expected.value.quad);
    }
    return "";
}

std::string NativeDifferential::compareRandom(const uint8_t* data, size_t size, const NativeConfig& config,
                                              bool blindConstants, std::string* listing, std::vector<uint8_t>* code) {
    JitArena arena;
    LirConfig lirConfig;
    lirConfig.blindConstants = blindConstants;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &lirConfig);
    ConstantFolder folder(&recorder);
    SavedRegisterPrologue prologue(&folder);
    LirRandomUnit::write(data, size, prologue, nullptr, true);

    auto expectedMemory = std::make_unique<LirUnitMemory>();
    auto actualMemory = std::make_unique<LirUnitMemory>();
    expectedMemory->reset();
    actualMemory->reset();
    const int64_t kQuads[2] = {0x123456789ll, -5};
    LirEvalInput input;
    input.params = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(expectedMemory->scratch)),
                    static_cast<int64_t>(reinterpret_cast<uintptr_t>(expectedMemory->constants)), kQuads[0], kQuads[1]};
    input.savedRegisters = {0, 0, 0, 0, 0};
    input.memory = {{expectedMemory->scratch, sizeof expectedMemory->scratch},
                    {expectedMemory->constants, sizeof expectedMemory->constants}};
    LirEvalResult expected = LirEvaluator::run(buffer, input);
    if (expected.outcome == LirEvalResult::kFault) {
        return "";  // nothing to compare against
    }
    const int64_t params[4] = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(actualMemory->scratch)),
                               static_cast<int64_t>(reinterpret_cast<uintptr_t>(actualMemory->constants)), kQuads[0],
                               kQuads[1]};
    NativeRun actual = run(buffer, config, params, 4);
    std::string difference = compareOutcome(expected, actual);
    for (unsigned slot = 0; difference.empty() && slot < LirUnitMemory::kScratchSlots; ++slot) {
        if (!sameSlot(expectedMemory->scratch + 8 * slot, actualMemory->scratch + 8 * slot, slot)) {
            difference = "scratch slot " + std::to_string(slot) + " differs";
        }
    }
    if (!difference.empty()) {
        if (listing != nullptr) {
            *listing = LirPrinter::print(buffer);
        }
        if (code != nullptr) {
            *code = actual.code;
        }
    }
    return difference;
}
