#pragma once

// Writes method body code: instructions with their operands in their wire forms, and branches
// to labels resolved when the code is finished.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class CodeWriter {
public:
    CodeWriter& op(uint8_t opcode);
    CodeWriter& op(uint8_t opcode, uint32_t operand);
    CodeWriter& op(uint8_t opcode, uint32_t first, uint32_t second);
    CodeWriter& pushbyte(int32_t value);
    CodeWriter& branch(uint8_t opcode, const std::string& label);
    CodeWriter& branchOffset(uint8_t opcode, int32_t offset);
    CodeWriter& lookupswitch(const std::string& defaultLabel, const std::vector<std::string>& cases);
    CodeWriter& debug(uint8_t kind, uint32_t name, uint8_t reg, uint32_t extra);
    CodeWriter& label(const std::string& name);
    CodeWriter& u30(uint32_t value);
    CodeWriter& u8(uint8_t value);
    CodeWriter& bytes(const std::vector<uint8_t>& raw);

    size_t size() const { return m_code.size(); }
    bool hasLabel(const std::string& name) const { return m_labels.count(name) != 0; }
    size_t labelCount() const { return m_labels.size(); }
    // The offset of a label; std::out_of_range when it is not defined.
    uint32_t labelOffset(const std::string& name) const;
    // The code with every branch resolved; std::out_of_range for a label never defined and
    // std::range_error for an offset beyond 24 bits.
    std::vector<uint8_t> finish() const;

private:
    struct Fixup {
        size_t at;    // where the s24 goes
        size_t base;  // the offset the branch is relative to
        std::string label;
    };
    void s24(int32_t value);

    std::vector<uint8_t> m_code;
    std::map<std::string, uint32_t> m_labels;
    std::vector<Fixup> m_fixups;
};
