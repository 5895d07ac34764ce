#include "vm/lir/LirBackwardReader.h"

#include <algorithm>

LirBackwardReader::LirBackwardReader(LirIns* last) : m_current(passSkips(last)) {}

LirIns* LirBackwardReader::passSkips(LirIns* ins) {
    while (ins != nullptr && ins->opcode() == LirOpcode::Skip) {
        ins = ins->skipLink();
    }
    return ins;
}

LirIns* LirBackwardReader::read() {
    LirIns* result = m_current;
    if (result == nullptr) {
        return nullptr;
    }
    if (result->opcode() == LirOpcode::Start) {
        m_current = nullptr;
        return result;
    }
    auto* previous = reinterpret_cast<LirIns*>(reinterpret_cast<uint8_t*>(result) -
                                               lirOpcodeInfo().readerSize[static_cast<uint8_t>(result->opcode())]);
    m_current = passSkips(previous);
    return result;
}

std::vector<LirIns*> LirBackwardReader::inWrittenOrder(const LirChunkBuffer& buffer) {
    std::vector<LirIns*> records;
    LirBackwardReader reader(buffer);
    while (LirIns* ins = reader.read()) {
        records.push_back(ins);
    }
    std::reverse(records.begin(), records.end());
    return records;
}
