#include "core/hbc/ShaderCodeBuilder.h"

#include "core/hbc/ByteArrayShaderReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Builder : ShaderCodeBuilder {
    using ShaderCodeBuilder::ReleaseInstructions;
    using ShaderCodeBuilder::ResetInstructions;
};

constexpr auto kMov = static_cast<uint8_t>(SsmirOp::Mov);
constexpr auto kAdd = static_cast<uint8_t>(SsmirOp::Add);
constexpr auto kMul = static_cast<uint8_t>(SsmirOp::Mul);

TEST(ShaderCodeBuilder, StartsWithTheStartRecordAndGrowsByDoubling) {
    Builder b;
    ASSERT_EQ(b.InstructionCount(), 1u);
    const ShaderInstruction* start = b.Instructions();
    EXPECT_EQ(start->op, 0x81);
    EXPECT_EQ(start->b1 | start->b2 | start->b3, 0);
    EXPECT_EQ(start->a | start->b | start->c | start->d, 0u);
    EXPECT_EQ(b.InstructionCapacity(), 32u);
    // Records 2 to 32 fill the first array; the 33rd doubles it and keeps what was there.
    for (uint32_t i = 1; i < 32; ++i) b.Append()->a = i;
    EXPECT_EQ(b.InstructionCapacity(), 32u);
    ShaderInstruction* more = b.Append();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->op | more->a | more->b | more->c | more->d, 0u);
    EXPECT_EQ(b.InstructionCount(), 33u);
    EXPECT_EQ(b.InstructionCapacity(), 64u);
    EXPECT_EQ(b.Instructions()[0].op, 0x81);
    for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(b.Instructions()[i].a, i);
    // A reset keeps only the start record; a release leaves nothing, and a reset starts again.
    b.ResetInstructions();
    EXPECT_EQ(b.InstructionCount(), 1u);
    EXPECT_EQ(b.Instructions()[0].a, 0u);
    b.ReleaseInstructions();
    EXPECT_EQ(b.InstructionCount(), 0u);
    EXPECT_EQ(b.Instructions(), nullptr);
    b.ResetInstructions();
    EXPECT_EQ(b.Instructions()[0].op, 0x81);
    EXPECT_FALSE(b.InstructionsFull());
}

// The reader is a builder: before it parses, its program is the one start record.
TEST(ShaderCodeBuilder, TheReaderStartsWithOneStartRecord) {
    ShaderDeclarations declarations;
    ByteArrayShaderReader reader(nullptr, 0, declarations);
    ASSERT_EQ(reader.GetCount(), 1u);
    EXPECT_EQ(reader.GetProgram()[0].op, 0x81);
}

TEST(ShaderCodeBuilder, TwoByTwoProductIsTwentyRecordsThenFourMoves) {
    Builder b;
    b.ExpandMatrixMatrix(1, 2, 3);
    ASSERT_EQ(b.InstructionCount(), 1u + 24u);
    const ShaderInstruction* r = b.Instructions() + 1;
    for (int e = 0; e < 4; ++e) {
        const uint8_t shape[] = {kMov, kMul, kMov, kMul, kAdd};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r[e * 5 + i].op, shape[i]) << "element " << e << " record " << i;
        EXPECT_EQ(r[e * 5].a, kShaderScratchIdBase + static_cast<uint32_t>(e));
    }
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(r[20 + e].op, kMov);
        EXPECT_EQ(r[20 + e].a, 2u * 4 + static_cast<uint32_t>(e));
        EXPECT_EQ(r[20 + e].b, kShaderScratchIdBase + static_cast<uint32_t>(e));
    }
    // Two-operand forms read their destination; the modifiers and the extra word stay 0.
    for (uint32_t i = 1; i < b.InstructionCount(); ++i) {
        const ShaderInstruction& x = b.Instructions()[i];
        EXPECT_EQ(x.c, x.a);
        EXPECT_EQ(x.b1 | x.b2 | x.b3, 0);
        EXPECT_EQ(x.d, 0u);
    }
}

TEST(ShaderCodeBuilder, UnknownSizesAndShortMasksEmitNothing) {
    Builder b;
    for (int size : {0, 4, -1}) {
        b.ExpandMatrixMatrix(size, 1, 2);
        b.ExpandVectorMatrix(0xF, size, 1, 2);
        b.ExpandMatrixVector(0xF, size, 1, 2);
    }
    b.ExpandVectorMatrix(0x8, 1, 1, 2);  // one component for a 2 x 2 matrix
    b.ExpandMatrixVector(0xE, 3, 1, 2);  // three for a 4 x 4
    EXPECT_EQ(b.InstructionCount(), 1u);
}

// Runs the scalar records on float components (unset components read 0).
void RunRecords(const ShaderCodeBuilder& b, std::map<uint32_t, float>* state) {
    for (uint32_t i = 1; i < b.InstructionCount(); ++i) {
        const ShaderInstruction& x = b.Instructions()[i];
        const float s1 = (*state)[x.b], s2 = (*state)[x.c];
        (*state)[x.a] = x.op == kMov ? s1 : x.op == kAdd ? s1 + s2 : s1 * s2;
        ASSERT_TRUE(x.op == kMov || x.op == kAdd || x.op == kMul) << int(x.op);
    }
}

using Matrix = std::array<std::array<double, 4>, 4>;  // [row][column]

// Element (row, column) of an n x n matrix in register base, as the bytecode lays it out.
uint32_t ElementId(int n, uint32_t base, int row, int column) {
    return n == 2 ? base * 4 + static_cast<uint32_t>(column * 2 + row)
                  : (base + static_cast<uint32_t>(column)) * 4 + static_cast<uint32_t>(row);
}

Matrix ReadMatrix(std::map<uint32_t, float>& state, int n, uint32_t base) {
    Matrix m{};
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) m[r][c] = state[ElementId(n, base, r, c)];
    return m;
}

std::vector<uint32_t> MaskComponents(uint32_t reg, uint8_t mask) {
    std::vector<uint32_t> ids;
    for (int c = 0; c < 4; ++c)
        if (mask & (8 >> c)) ids.push_back(reg * 4 + static_cast<uint32_t>(c));
    return ids;
}

// Every product against double-precision arithmetic on random registers; only the destination's
// components (and scratch ids) change, also when the destination is a source.
TEST(ShaderCodeBuilder, ProductsComputeTheirMathematicalValue) {
    enum Kind { kMatrixMatrix, kVectorMatrix, kMatrixVector };
    struct Case {
        std::string name;
        Kind kind;
        int size;
        uint32_t dst, src;
        uint8_t mask;
    };
    const Case cases[] = {
        {"2x2 product", kMatrixMatrix, 1, 1, 3, 0xF},
        {"3x3 product", kMatrixMatrix, 2, 4, 8, 0xF},
        {"4x4 product", kMatrixMatrix, 3, 4, 9, 0xF},
        {"2x2 square", kMatrixMatrix, 1, 2, 2, 0xF},
        {"3x3 square", kMatrixMatrix, 2, 5, 5, 0xF},
        {"4x4 square", kMatrixMatrix, 3, 4, 4, 0xF},
        {"vector times 2x2 into x, y", kVectorMatrix, 1, 1, 3, 0xC},
        {"vector times 2x2 into y, w", kVectorMatrix, 1, 1, 3, 0x5},
        {"vector times 3x3", kVectorMatrix, 2, 1, 4, 0xE},
        {"vector times 3x3 into x, z, w", kVectorMatrix, 2, 1, 4, 0xB},
        {"vector times 4x4", kVectorMatrix, 3, 1, 4, 0xF},
        {"2x2 times vector", kMatrixVector, 1, 1, 3, 0xC},
        {"2x2 times vector into y, w", kMatrixVector, 1, 1, 3, 0x5},
        {"3x3 times vector", kMatrixVector, 2, 2, 4, 0x7},
        {"4x4 times vector", kMatrixVector, 3, 1, 4, 0xF},
        {"4x4 times its own first column", kMatrixVector, 3, 4, 4, 0xF},
    };
    std::mt19937 rng(20261231);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.size + 1;
        std::map<uint32_t, float> state;
        for (uint32_t id = 0; id < 14 * 4; ++id) state[id] = value(rng);
        const std::map<uint32_t, float> before = state;
        std::map<uint32_t, double> expected;
        if (c.kind == kMatrixMatrix) {
            const Matrix a = ReadMatrix(state, n, c.dst), b = ReadMatrix(state, n, c.src);
            for (int r = 0; r < n; ++r)
                for (int col = 0; col < n; ++col) {
                    double sum = 0;
                    for (int k = 0; k < n; ++k) sum += a[r][k] * b[k][col];
                    expected[ElementId(n, c.dst, r, col)] = sum;
                }
        } else {
            const Matrix m = ReadMatrix(state, n, c.src);
            const std::vector<uint32_t> v = MaskComponents(c.dst, c.mask);
            for (int j = 0; j < n; ++j) {
                double sum = 0;
                for (int k = 0; k < n; ++k) sum += state[v[k]] * (c.kind == kVectorMatrix ? m[k][j] : m[j][k]);
                expected[v[j]] = sum;
            }
        }
        Builder b;
        if (c.kind == kMatrixMatrix) b.ExpandMatrixMatrix(c.size, c.dst, c.src);
        if (c.kind == kVectorMatrix) b.ExpandVectorMatrix(c.mask, c.size, c.dst, c.src);
        if (c.kind == kMatrixVector) b.ExpandMatrixVector(c.mask, c.size, c.dst, c.src);
        RunRecords(b, &state);
        for (const auto& [id, v] : state) {
            if (id >= kShaderScratchIdBase) {
                EXPECT_LT(id, kShaderScratchIdBase + 17) << "scratch id beyond one register block";
                continue;
            }
            const auto e = expected.find(id);
            if (e == expected.end()) {
                EXPECT_EQ(v, before.at(id)) << "component " << id << " changed";
            } else {
                EXPECT_NEAR(v, e->second, 1e-4 * (1 + std::fabs(e->second))) << "component " << id;
            }
        }
    }
}

}  // namespace
