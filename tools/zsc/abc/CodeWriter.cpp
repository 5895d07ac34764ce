#include "zsc/abc/CodeWriter.h"

#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcFields.h"

CodeWriter& CodeWriter::op(uint8_t opcode) {
    m_code.push_back(opcode);
    return *this;
}

CodeWriter& CodeWriter::op(uint8_t opcode, uint32_t operand) { return op(opcode).u30(operand); }

CodeWriter& CodeWriter::op(uint8_t opcode, uint32_t first, uint32_t second) {
    return op(opcode).u30(first).u30(second);
}

CodeWriter& CodeWriter::pushbyte(int32_t value) { return op(kOp_pushbyte).u8(uint8_t(value)); }

CodeWriter& CodeWriter::branch(uint8_t opcode, const std::string& label) {
    op(opcode);
    m_fixups.push_back({m_code.size(), m_code.size() + 3, label});
    s24(0);
    return *this;
}

CodeWriter& CodeWriter::branchOffset(uint8_t opcode, int32_t offset) {
    op(opcode);
    s24(offset);
    return *this;
}

CodeWriter& CodeWriter::lookupswitch(const std::string& defaultLabel, const std::vector<std::string>& cases) {
    if (cases.empty()) throw std::invalid_argument("lookupswitch needs at least one case");
    size_t base = m_code.size();
    op(kOp_lookupswitch);
    m_fixups.push_back({m_code.size(), base, defaultLabel});
    s24(0);
    u30(uint32_t(cases.size() - 1));
    for (const std::string& c : cases) {
        m_fixups.push_back({m_code.size(), base, c});
        s24(0);
    }
    return *this;
}

CodeWriter& CodeWriter::debug(uint8_t kind, uint32_t name, uint8_t reg, uint32_t extra) {
    return op(kOp_debug).u8(kind).u30(name).u8(reg).u30(extra);
}

CodeWriter& CodeWriter::label(const std::string& name) {
    if (!m_labels.emplace(name, uint32_t(m_code.size())).second) {
        throw std::invalid_argument("label " + name + " is defined twice");
    }
    return *this;
}

CodeWriter& CodeWriter::u30(uint32_t value) {
    appendVarU32(m_code, value);
    return *this;
}

CodeWriter& CodeWriter::u8(uint8_t value) {
    m_code.push_back(value);
    return *this;
}

CodeWriter& CodeWriter::bytes(const std::vector<uint8_t>& raw) {
    m_code.insert(m_code.end(), raw.begin(), raw.end());
    return *this;
}

void CodeWriter::s24(int32_t value) {
    m_code.push_back(uint8_t(value));
    m_code.push_back(uint8_t(value >> 8));
    m_code.push_back(uint8_t(value >> 16));
}

uint32_t CodeWriter::labelOffset(const std::string& name) const {
    auto it = m_labels.find(name);
    if (it == m_labels.end()) throw std::out_of_range("label " + name + " is not defined");
    return it->second;
}

std::vector<uint8_t> CodeWriter::finish() const {
    std::vector<uint8_t> code = m_code;
    for (const Fixup& f : m_fixups) {
        int64_t offset = int64_t(labelOffset(f.label)) - int64_t(f.base);
        if (offset < -(1 << 23) || offset >= (1 << 23)) throw std::range_error("branch to " + f.label + " is too far");
        code[f.at] = uint8_t(offset);
        code[f.at + 1] = uint8_t(offset >> 8);
        code[f.at + 2] = uint8_t(offset >> 16);
    }
    return code;
}
