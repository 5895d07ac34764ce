#include "core/hbc/ShaderProgram.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hbc/ByteArrayShaderReader.h"
#include "core/ssmir/AlignedAlloc.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kAssertPath = "core/ssmir";
constexpr int kLineWidth = 183;
constexpr int kLineHeight = 184;
constexpr int kLineStride = 185;
constexpr int kLineChannels = 187;
constexpr int kMaxInputIndex = 14;
constexpr uint32_t kSlack = 4;

struct Kind {
    int count;
    bool isFloat;
};

Kind KindOf(const std::string& type) {
    static const struct {
        const char* name;
        Kind kind;
    } kKinds[] = {{"float", {1, true}},     {"float2", {2, true}},    {"float3", {3, true}},     {"float4", {4, true}},
                  {"matrix2x2", {4, true}}, {"matrix3x3", {9, true}}, {"matrix4x4", {16, true}}, {"int", {1, false}},
                  {"int2", {2, false}},     {"int3", {3, false}},     {"int4", {4, false}},      {"bool", {1, false}},
                  {"bool2", {2, false}},    {"bool3", {3, false}},    {"bool4", {4, false}}};
    for (const auto& k : kKinds) {
        if (type == k.name) return k.kind;
    }
    return {0, false};
}

ShaderInputDesc Entry(int64_t width, int64_t height, int64_t stride, int32_t channels, uint32_t format, uint8_t* p,
                      int64_t strideLimit) {
    if (width > 65535) ReportAssertFailure(kAssertPath, kLineWidth);
    if (height > 65535) ReportAssertFailure(kAssertPath, kLineHeight);
    if (stride > strideLimit) ReportAssertFailure(kAssertPath, kLineStride);
    if (channels > 15) ReportAssertFailure(kAssertPath, kLineChannels);
    ShaderInputDesc d;
    d.width = static_cast<uint16_t>(width);
    d.height = static_cast<uint16_t>(height);
    d.format = static_cast<uint32_t>(stride) << 8 | (static_cast<uint32_t>(channels) & 0xF) << 4 | format;
    d.pixels = p;
    return d;
}

void FreeTable(ShaderInputDesc* table) {
    if (!table) return;
    for (int i = 0; i < 16; ++i) AlignedFree(table[i].pixels);
    std::free(table);
}

}  // namespace

ShaderProgram::ShaderProgram() = default;

ShaderProgram::~ShaderProgram() {
    std::free(m_records);
    FreeTable(m_inputs);
}

ShaderProgram* ShaderProgram::Create(ByteArrayShaderReader* reader, uint8_t flag, int* error) {
    auto* program = new ShaderProgram();
    int result = program->Build(reader, flag);
    if (error) *error = result;
    if (result != 0) {
        delete program;
        return nullptr;
    }
    return program;
}

int ShaderProgram::Build(ByteArrayShaderReader* reader, uint8_t flag) {
    if (!reader || !reader->GetProgram()) return 0;
    SsmirInstruction* records = reader->MutableProgram();
    uint32_t capacity = reader->GetCount();
    ShaderDeclarations& declarations = reader->Declarations();

    // Parameter values go into the reader's own program, so later programs start from them.
    for (const ShaderParameterDecl& p : declarations.parameters) {
        Kind kind = KindOf(p.type.value_or(""));
        if (kind.count == 0) continue;
        if (static_cast<uint64_t>(p.firstValueRecord) + static_cast<uint64_t>(kind.count) > capacity) break;
        for (int i = 0; i < kind.count; ++i) {
            SsmirInstruction& r = records[p.firstValueRecord + i];
            if (r.op != static_cast<uint8_t>(SsmirOp::Const)) continue;
            if (static_cast<size_t>(i) >= p.value.size()) {
                r.d = 0;
                continue;
            }
            double v = p.value[static_cast<size_t>(i)];
            if (kind.isFloat) {
                r.d = std::bit_cast<uint32_t>(static_cast<float>(v));
            } else {
                // Truncated toward zero; values beyond 32 bits saturate rather than overflow.
                double t = std::trunc(v);
                int32_t n = std::isnan(t)        ? 0
                            : t >= 2147483647.0  ? INT32_MAX
                            : t <= -2147483648.0 ? INT32_MIN
                                                 : static_cast<int32_t>(t);
                r.d = static_cast<uint32_t>(n);
            }
        }
    }

    m_records = static_cast<SsmirInstruction*>(std::malloc(uint64_t{capacity} * sizeof(SsmirInstruction)));
    if (!m_records) return kShaderErrorOutOfMemory;
    std::memcpy(m_records, records, uint64_t{capacity} * sizeof(SsmirInstruction));
    m_recordCount = capacity;
    m_records[0].b1 = flag;

    m_inputs = static_cast<ShaderInputDesc*>(std::calloc(16, sizeof(ShaderInputDesc)));
    if (!m_inputs) return kShaderErrorOutOfMemory;
    for (const ShaderInputDecl& input : declarations.inputs) {
        if (input.index > kMaxInputIndex) break;
        const ShaderInputValue& v = input.input;
        ShaderInputDesc& entry = m_inputs[input.index + 1];
        if (v.kind == ShaderInputValue::Kind::Bitmap) {
            if (!v.pixels || v.width <= 0 || v.height <= 0) return kShaderErrorNoPixels;
            int64_t stride = v.stride > 0 ? v.stride : int64_t{v.width} * 4;
            if (stride < int64_t{v.width} * 4) return kShaderErrorNoPixels;
            uint64_t bytes = uint64_t(stride) * uint64_t(v.height) + kSlack;
            auto* copy = static_cast<uint8_t*>(AlignedAlloc(16, bytes));
            if (!copy) return kShaderErrorOutOfMemory;
            for (int32_t y = 0; y < v.height; ++y) {
                int32_t from = v.bottomUp ? v.height - 1 - y : y;
                std::memcpy(copy + y * stride, v.pixels + from * stride, static_cast<size_t>(stride));
            }
            AlignedFree(entry.pixels);
            entry = Entry(v.width, v.height, stride, 4, kShaderFormat8, copy, 0xFFFFFF);
        } else if (v.kind == ShaderInputValue::Kind::ByteArray || v.kind == ShaderInputValue::Kind::Vector) {
            if (v.width <= 0 || v.height <= 0 || input.channels <= 0) continue;
            uint64_t perRow = uint64_t(v.width) * uint64_t(input.channels);
            uint64_t stride = (perRow * 4 + 15) / 16 * 16;
            uint64_t needed = perRow * uint64_t(v.height);
            bool byteArray = v.kind == ShaderInputValue::Kind::ByteArray;
            // Reading past the end of the data is the script's end-of-file error, never a wild read.
            if (byteArray ? (!v.bytes || v.length / 4 < needed) : (!v.numbers || v.length < needed)) {
                return byteArray ? kShaderErrorEndOfFile : kShaderErrorBadByteCode;
            }
            auto* copy = static_cast<uint8_t*>(AlignedAlloc(16, stride * uint64_t(v.height) + kSlack));
            if (!copy) return kShaderErrorOutOfMemory;
            for (uint64_t y = 0; y < uint64_t(v.height); ++y) {
                auto* row = reinterpret_cast<float*>(copy + y * stride);
                for (uint64_t i = 0; i < perRow; ++i) {
                    uint64_t k = y * perRow + i;
                    float f;
                    if (byteArray) {
                        uint32_t bits;
                        std::memcpy(&bits, v.bytes + 4 * k, 4);
                        if (!v.littleEndian) bits = __builtin_bswap32(bits);
                        f = std::bit_cast<float>(bits);
                    } else {
                        f = static_cast<float>(v.numbers[k]);
                    }
                    row[i] = f;
                }
            }
            AlignedFree(entry.pixels);
            entry = Entry(v.width, v.height, static_cast<int64_t>(stride), input.channels, kShaderFormatFloat, copy,
                          0xFFFFF0);
        }
    }
    return 0;
}

ShaderProgram* ShaderProgram::Clone() const {
    auto* clone = new ShaderProgram();
    if (m_records) {
        clone->m_records =
            static_cast<SsmirInstruction*>(std::malloc(uint64_t{m_recordCount} * sizeof(SsmirInstruction)));
        if (!clone->m_records) std::abort();
        std::memcpy(clone->m_records, m_records, uint64_t{m_recordCount} * sizeof(SsmirInstruction));
        clone->m_recordCount = m_recordCount;
    }
    if (m_inputs) {
        clone->m_inputs = static_cast<ShaderInputDesc*>(std::calloc(16, sizeof(ShaderInputDesc)));
        if (!clone->m_inputs) std::abort();
        std::memcpy(clone->m_inputs, m_inputs, 16 * sizeof(ShaderInputDesc));
        for (int i = 0; i < 16; ++i) {
            ShaderInputDesc& e = clone->m_inputs[i];
            if (!e.pixels) continue;
            uint64_t bytes = uint64_t(static_cast<uint32_t>(e.Stride())) * e.height;
            const uint8_t* source = e.pixels;
            e.pixels = nullptr;
            if (bytes > 0xFFFFFFFFull || e.Stride() <= 0) continue;
            auto* copy = static_cast<uint8_t*>(AlignedAlloc(16, bytes + kSlack));
            if (!copy) continue;
            std::memcpy(copy, source, bytes);
            e.pixels = copy;
        }
    }
    return clone;
}
