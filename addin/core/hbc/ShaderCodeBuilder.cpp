#include "core/hbc/ShaderCodeBuilder.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kFirstCapacity = 32;

uint32_t Scratch(uint32_t k) { return kShaderScratchIdBase + k; }

// Component of element (row, column) of the n x n matrix in register base.
uint32_t MatrixElement(int n, uint32_t base, int row, int column) {
    if (n == 2) return base * 4 + static_cast<uint32_t>(column * 2 + row);
    return (base + static_cast<uint32_t>(column)) * 4 + static_cast<uint32_t>(row);
}

// Scratch id of result element (row, column): a 2 x 2 product packs its four into ids 0-3, larger
// ones keep one register's worth of ids per column.
uint32_t ResultIndex(int n, int row, int column) {
    return static_cast<uint32_t>(n == 2 ? column * 2 + row : column * 4 + row);
}

}  // namespace

ShaderCodeBuilder::ShaderCodeBuilder() { ResetInstructions(); }

ShaderCodeBuilder::~ShaderCodeBuilder() { delete[] instructions; }

void ShaderCodeBuilder::ResetInstructions() {
    count = 0;
    full = false;
    if (ShaderInstruction* start = Append()) start->op = static_cast<uint8_t>(SsmirOp::Header);
}

void ShaderCodeBuilder::ReleaseInstructions() {
    delete[] instructions;
    instructions = nullptr;
    count = 0;
    capacity = 0;
    full = false;
}

ShaderInstruction* ShaderCodeBuilder::Append() {
    if (full) return nullptr;
    if (instructions == nullptr) {
        instructions = new (std::nothrow) ShaderInstruction[kFirstCapacity]();
        if (instructions == nullptr) {
            full = true;
            return nullptr;
        }
        capacity = kFirstCapacity;
        count = 0;
    } else if (count == capacity) {
        // The doubled array's byte size must fit 32 bits; a program that large is refused.
        const uint64_t grown = uint64_t{capacity} * 2;
        if (grown * sizeof(ShaderInstruction) > UINT32_MAX) {
            full = true;
            return nullptr;
        }
        auto* bigger = new (std::nothrow) ShaderInstruction[grown]();
        if (bigger == nullptr) {
            full = true;
            return nullptr;
        }
        std::memcpy(bigger, instructions, sizeof(ShaderInstruction) * count);
        delete[] instructions;
        instructions = bigger;
        capacity = static_cast<uint32_t>(grown);
    }
    ShaderInstruction* record = &instructions[count++];
    *record = ShaderInstruction{};
    return record;
}

void ShaderCodeBuilder::Emit(SsmirOp op, uint32_t dst, uint32_t src1) {
    ShaderInstruction* record = Append();
    if (record == nullptr) return;
    record->op = static_cast<uint8_t>(op);
    record->a = dst;
    record->b = src1;
    record->c = dst;
}

void ShaderCodeBuilder::ExpandMatrixMatrix(int sizeCode, uint32_t a, uint32_t b) {
    if (sizeCode < 1 || sizeCode > 3) return;
    const int n = sizeCode + 1;
    // Element (r, c) = sum over k of A(r, k) x B(k, c), partial products in the next scratch id.
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) {
            const uint32_t t = Scratch(ResultIndex(n, r, c)), u = t + 1;
            Emit(SsmirOp::Mov, t, MatrixElement(n, b, 0, c));
            Emit(SsmirOp::Mul, t, MatrixElement(n, a, r, 0));
            for (int k = 1; k < n; ++k) {
                Emit(SsmirOp::Mov, u, MatrixElement(n, b, k, c));
                Emit(SsmirOp::Mul, u, MatrixElement(n, a, r, k));
                Emit(SsmirOp::Add, t, u);
            }
        }
    }
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) Emit(SsmirOp::Mov, MatrixElement(n, a, r, c), Scratch(ResultIndex(n, r, c)));
}

void ShaderCodeBuilder::ExpandVectorMatrix(uint8_t mask, int sizeCode, uint32_t v, uint32_t m) {
    ExpandVectorProduct(false, mask, sizeCode, v, m);
}

void ShaderCodeBuilder::ExpandMatrixVector(uint8_t mask, int sizeCode, uint32_t v, uint32_t m) {
    ExpandVectorProduct(true, mask, sizeCode, v, m);
}

void ShaderCodeBuilder::ExpandVectorProduct(bool matrixOnLeft, uint8_t mask, int sizeCode, uint32_t v, uint32_t m) {
    if (sizeCode < 1 || sizeCode > 3) return;
    const int n = sizeCode + 1;
    // The vector's components, in order, as its write mask selects them.
    uint32_t vk[4] = {};
    int selected = 0;
    for (int c = 0; c < 4; ++c)
        if (mask & (8 >> c)) vk[selected++] = v * 4 + static_cast<uint32_t>(c);
    if (selected < n) return;
    // Output element j multiplies V_k by M(k, j) (row vector on the left) or M(j, k).
    auto element = [&](int j, int k) { return matrixOnLeft ? MatrixElement(n, m, j, k) : MatrixElement(n, m, k, j); };
    for (int j = 0; j < n; ++j) {
        const uint32_t t = Scratch(static_cast<uint32_t>(j));
        if (n == 2) {
            Emit(SsmirOp::Mov, t, vk[0]);
            Emit(SsmirOp::Mul, t, element(j, 0));
            Emit(SsmirOp::Mov, t + 1, vk[1]);
            Emit(SsmirOp::Mul, t + 1, element(j, 1));
            Emit(SsmirOp::Add, t, t + 1);
            continue;
        }
        // All n products first, in scratch ids j .. j + n - 1, then ((p0 + p1) + p2) + p3 into j.
        for (int k = 0; k < n; ++k) {
            Emit(SsmirOp::Mov, t + static_cast<uint32_t>(k), element(j, k));
            Emit(SsmirOp::Mul, t + static_cast<uint32_t>(k), vk[k]);
        }
        for (int k = 1; k < n; ++k) Emit(SsmirOp::Add, t, t + static_cast<uint32_t>(k));
    }
    for (int k = 0; k < n; ++k) Emit(SsmirOp::Mov, vk[k], Scratch(static_cast<uint32_t>(k)));
}
