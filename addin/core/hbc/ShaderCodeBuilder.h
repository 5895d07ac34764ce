#pragma once

#include <cstdint>

#include "core/ssmir/SsmirInstruction.h"

// One scalar record of the interpreter's program: opcode, three modifier bytes, dst, src1, src2,
// extra. The builder emits move (dst = src1), add and multiply (dst = src1 op src2, src2 = dst).
using ShaderInstruction = SsmirInstruction;

// Component ids private to one expansion start here (scratch id k is kShaderScratchIdBase + k).
constexpr uint32_t kShaderScratchIdBase = 0x60000;

// The growing program of a shader translation: it starts with the start record and expands the
// bytecode's matrix products into scalar moves, multiplies and adds, since the interpreter has no
// matrix instructions. Matrices are column-major: a 2 x 2 matrix fills one register (column 0 in
// x, y; column 1 in z, w), larger ones take a register per column. Components are numbered
// register x 4 + component. Every element is formed in a scratch id before it is moved into its
// destination, so a destination that is also a source is read unchanged throughout.
class ShaderCodeBuilder {
public:
    virtual ~ShaderCodeBuilder();
    ShaderCodeBuilder(const ShaderCodeBuilder&) = delete;
    ShaderCodeBuilder& operator=(const ShaderCodeBuilder&) = delete;

    // A zeroed record at the end of the list; null once the list cannot grow (its byte size would
    // leave 32 bits or memory ran out), after which InstructionsFull() is true.
    ShaderInstruction* Append();

    // Size codes 1, 2, 3 are 2 x 2, 3 x 3 and 4 x 4; any other emits nothing. The masks are the
    // bytecode's write masks (bit 3 x, bit 2 y, bit 1 z, bit 0 w) selecting the vector's
    // components in order.
    // A <- A x B.
    void ExpandMatrixMatrix(int sizeCode, uint32_t a, uint32_t b);
    // V <- V x M (row vector times matrix).
    void ExpandVectorMatrix(uint8_t mask, int sizeCode, uint32_t v, uint32_t m);
    // V <- M x V (matrix times column vector).
    void ExpandMatrixVector(uint8_t mask, int sizeCode, uint32_t v, uint32_t m);

    const ShaderInstruction* Instructions() const { return count == 0 ? nullptr : instructions; }
    ShaderInstruction* Instructions() { return count == 0 ? nullptr : instructions; }
    uint32_t InstructionCount() const { return count; }
    uint32_t InstructionCapacity() const { return capacity; }
    bool InstructionsFull() const { return full; }

protected:
    // The list holds the start record (opcode 0x81, operands 0) alone.
    ShaderCodeBuilder();
    // Back to the start record alone, the array kept.
    void ResetInstructions();
    // No records and no array.
    void ReleaseInstructions();

private:
    void Emit(SsmirOp op, uint32_t dst, uint32_t src1);
    void ExpandVectorProduct(bool matrixOnLeft, uint8_t mask, int sizeCode, uint32_t v, uint32_t m);

    ShaderInstruction* instructions = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool full = false;
};
