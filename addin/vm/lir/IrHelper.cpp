#include "vm/lir/IrHelper.h"

#include "vm/lir/LirChunkBuffer.h"

void IrHelper::emitPrologueParams() {
    m_head.put0(LirOpcode::Start);
    for (uint8_t index = 0; index < LirChunkBuffer::kSavedRegisterParams; ++index) {
        m_head.putParam(index, 1);
    }
}

LirIns* IrHelper::keepAlive(LirIns* ins) {
    if (ins != nullptr && ins->opcode() == LirOpcode::StackAlloc) {
        return m_head.put1(LirOpcode::KeepQuad, ins);
    }
    return ins;
}
