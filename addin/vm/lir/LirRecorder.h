#pragma once
// The last stage of every writer chain: turns each request into a record in a LirChunkBuffer.

#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirConfig.h"
#include "vm/lir/LirStage.h"

class LirRecorder : public LirStage {
public:
    LirRecorder(LirChunkBuffer& buffer, const LirConfig* config);

    LirIns* put0(LirOpcode op) override;
    LirIns* put1(LirOpcode op, LirIns* a) override;
    LirIns* put2(LirOpcode op, LirIns* a, LirIns* b) override;
    LirIns* put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) override;
    LirIns* put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) override;
    LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard) override;
    LirIns* putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) override;
    LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target) override;
    LirIns* putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) override;
    LirIns* putParam(uint8_t index, uint8_t kind) override;
    LirIns* putImmI32(int32_t value, bool untrusted) override;
    LirIns* putPointerRecord(LirOpcode op, const void* pointer) override;
    LirIns* putImmQuad(int64_t value, bool untrusted) override;
    LirIns* putImmFloat(float value, bool untrusted) override;
    LirIns* putImmFloat4(const LirFloat4& value, bool untrusted) override;
    LirIns* putImmDouble(double value, bool untrusted) override;
    LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) override;
    LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) override;
    LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments) override;
    LirIns* putStackAlloc(uint32_t bytes) override;
    LirIns* putJumpTable(LirIns* index, uint32_t count) override;
    LirIns* putComment(const char* text) override;
    LirIns* putSkip(LirIns* link) override;
    LirIns* putSwizzle(LirIns* operand, uint8_t selector) override;

    LirChunkBuffer& buffer() const { return m_buffer; }

private:
    // A record of the opcode's size with its header written; words are filled by the caller.
    LirIns* record(LirOpcode op, bool untrusted = false);
    bool blind(bool untrusted) const { return untrusted && m_config != nullptr && m_config->blindConstants; }
    // Moves a displacement that does not fit in 16 bits into the base.
    void foldDisplacement(LirIns*& base, int32_t& displacement);

    LirChunkBuffer& m_buffer;
    const LirConfig* m_config;
};

// Displacements outside this range are disguised when moved into an address.
constexpr int32_t kLirSmallDisplacementLow = -4096;
constexpr int32_t kLirSmallDisplacementHigh = 4095;
