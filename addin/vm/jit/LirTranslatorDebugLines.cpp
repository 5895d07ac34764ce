// Line records for a debugger: each debugline and debugfile appends a record and marks the point
// in the LIR whose native address the back end stores into it.
#include "vm/jit/LirTranslator.h"

#include "vm/opcodes/OpcodeTable.h"

// Stored by the prologue: before the code's first block label, which a branch back could reach
// after another position was stored.
bool LirTranslator::positionStoredAt(const uint8_t* pc) const {
    const uint32_t offset = static_cast<uint32_t>(pc - m_codeStart);
    return pc < m_positionStoredUntil && (m_labels.empty() || m_labels.begin()->first > offset);
}

void LirTranslator::lowerDebugLine(const uint8_t* pc, uint8_t opcode, uint32_t operand) {
    // The frame record keeps the position for the stack trace of an error made below this point,
    // as the interpreter's does.
    if (m_methodFrame != nullptr && !m_failed && !positionStoredAt(pc)) {
        head().putStore(LirOpcode::StoreI32, imm(static_cast<int32_t>(operand)), m_methodFrame,
                        opcode == kOp_debugfile ? kFrameFile : kFrameLine, kRegionSourcePosition);
    }
    if (!m_recordLines) return;
    auto* record = static_cast<LineRecord*>(m_arena.alloc(sizeof(LineRecord)));
    *record = LineRecord{nullptr, opcode == kOp_debugfile ? LineRecord::kFile : LineRecord::kLine, operand, nullptr};
    (m_lastLineRecord != nullptr ? m_lastLineRecord->next : m_lineRecords) = record;
    m_lastLineRecord = record;
    head().put1(LirOpcode::NoteCodeAddress, quad(reinterpret_cast<int64_t>(&record->nativeAddress)));
}
