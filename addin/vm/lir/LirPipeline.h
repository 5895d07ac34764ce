#pragma once
// The writer chain of one compilation, head first: the translator's own front stage (when it
// gives one), the constant folder, the redundancy filter (when configured), a splice point where
// a caching stage may be inserted later, the last-instruction recorder and the recorder.

#include "vm/lir/ConstantFolder.h"
#include "vm/lir/JitArena.h"
#include "vm/lir/LirConfig.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/LirStage.h"
#include "vm/lir/RedundancyFilter.h"

// Forwards everything: a place in the chain where a stage can be spliced in later.
class IrForwarder : public LirStage {
public:
    explicit IrForwarder(LirStage* next) : LirStage(next) {}
};

// Remembers the last instruction the stages behind it returned, for the operations that make
// one the translator may look at again.
class LastInsRecorder : public LirStage {
public:
    explicit LastInsRecorder(LirStage* next) : LirStage(next) {}

    LirIns* last() const { return m_last; }

    LirIns* put0(LirOpcode op) override { return keep(m_next->put0(op)); }
    LirIns* put1(LirOpcode op, LirIns* a) override { return keep(m_next->put1(op, a)); }
    LirIns* put2(LirOpcode op, LirIns* a, LirIns* b) override { return keep(m_next->put2(op, a, b)); }
    LirIns* put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) override { return keep(m_next->put3(op, a, b, c)); }
    LirIns* put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) override {
        return keep(m_next->put4(op, a, b, c, d));
    }
    LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard) override {
        return keep(m_next->putExit(op, condition, guard));
    }
    LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target) override {
        return keep(m_next->putBranch(op, condition, target));
    }
    LirIns* putParam(uint8_t index, uint8_t kind) override { return keep(m_next->putParam(index, kind)); }
    LirIns* putImmI32(int32_t value, bool untrusted) override { return keep(m_next->putImmI32(value, untrusted)); }
    LirIns* putImmQuad(int64_t value, bool untrusted) override { return keep(m_next->putImmQuad(value, untrusted)); }
    LirIns* putImmFloat(float value, bool untrusted) override { return keep(m_next->putImmFloat(value, untrusted)); }
    LirIns* putImmFloat4(const LirFloat4& value, bool untrusted) override {
        return keep(m_next->putImmFloat4(value, untrusted));
    }
    LirIns* putImmDouble(double value, bool untrusted) override { return keep(m_next->putImmDouble(value, untrusted)); }
    LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) override {
        return keep(m_next->putLoad(op, base, displacement, regions, kind));
    }
    LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) override {
        return keep(m_next->putStore(op, value, base, displacement, regions));
    }
    LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments) override {
        return keep(m_next->putCall(signature, arguments));
    }
    LirIns* putStackAlloc(uint32_t bytes) override { return keep(m_next->putStackAlloc(bytes)); }
    LirIns* putJumpTable(LirIns* index, uint32_t count) override { return keep(m_next->putJumpTable(index, count)); }
    LirIns* putSwizzle(LirIns* operand, uint8_t selector) override {
        return keep(m_next->putSwizzle(operand, selector));
    }
    // putArithOrExit, putArithOrJump, putPointerRecord, putComment and putSkip only forward.

private:
    LirIns* keep(LirIns* ins) {
        m_last = ins;
        return ins;
    }

    LirIns* m_last = nullptr;
};

class LirPipeline {
public:
    // front, when given, becomes the head and is linked to the folder.
    LirPipeline(JitArena& arena, LirChunkBuffer& buffer, const LirConfig* config, LirStage* front = nullptr);
    LirPipeline(const LirPipeline&) = delete;
    LirPipeline& operator=(const LirPipeline&) = delete;

    LirStage& head() const { return *m_head; }
    ConstantFolder& folder() { return m_folder; }
    RedundancyFilter* filter() { return m_filter; }
    IrForwarder& splice() { return m_splice; }
    LastInsRecorder& lastRecorder() { return m_last; }
    LirRecorder& recorder() { return m_recorder; }

    // Regions with load tables of their own: frame values, frame tags, other memory.
    static constexpr uint8_t kRegionCount = 3;

private:
    LirRecorder m_recorder;
    LastInsRecorder m_last;
    IrForwarder m_splice;
    RedundancyFilter* m_filter;  // in the arena, like every compile-time object
    ConstantFolder m_folder;
    LirStage* m_head;
};
