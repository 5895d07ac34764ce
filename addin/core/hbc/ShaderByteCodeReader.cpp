#include "core/hbc/ShaderByteCodeReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kAssertPath = "core/hbc";
constexpr int kLineUnknownOpcode = 1904;
constexpr int kLineKernelMetadataType = 1744;
constexpr int kLineParameterType = 1758;

constexpr uint16_t kIntFile = 0x8000;
constexpr uint32_t kCompareResult = kShaderIntIdBase;  // integer register 0, component x
constexpr uint32_t kT0 = kShaderScratchIdBase;
constexpr uint32_t kT1 = kShaderScratchIdBase + 1;
constexpr uint32_t kT4 = kShaderScratchIdBase + 4;
constexpr uint32_t kT8 = kShaderScratchIdBase + 8;
constexpr uint32_t kT12 = kShaderScratchIdBase + 12;

// clang-format off
constexpr uint8_t kOffsets2[] = {0, 1, 2, 3};
constexpr uint8_t kOffsets3[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
constexpr uint8_t kOffsets4[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// clang-format on

struct OffsetList {
    const uint8_t* offsets;
    int count;
};

OffsetList MatrixOffsets(int kind) {
    switch (kind) {
    case 1: return {kOffsets2, 4};
    case 2: return {kOffsets3, 9};
    case 3: return {kOffsets4, 16};
    default: return {nullptr, 0};
    }
}

bool IsInt(uint16_t operand) { return (operand & kIntFile) != 0; }

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

const char* ShaderTypeName(uint8_t type) {
    static const char* const kNames[] = {nullptr,     "float",     "float2", "float3", "float4", "matrix2x2",
                                         "matrix3x3", "matrix4x4", "int",    "int2",   "int3",   "int4",
                                         nullptr,     "bool",      "bool2",  "bool3",  "bool4"};
    return type <= 16 ? kNames[type] : nullptr;
}

int ShaderTypeComponents(uint8_t type) {
    static const int kCounts[] = {0, 1, 2, 3, 4, 4, 9, 16, 1, 2, 3, 4, 0, 1, 2, 3, 4};
    return type <= 16 ? kCounts[type] : 0;
}

// The decoded fields of one instruction record.
struct ShaderByteCodeReader::Operands {
    uint16_t dst;
    uint16_t src;
    uint8_t mask;     // x = bit 3
    uint8_t matrix;   // 0 none, 1 2x2, 2 3x3, 3 4x4
    uint8_t size;     // source components, 1-4
    uint8_t swizzle;  // field i in bits 7-2i, 6-2i
    uint8_t texture;
    int written;       // bits of the write mask
    uint8_t comps[4];  // component of the i-th written component
    bool dstInt;       // the destination is in the integer file
    bool srcInt;       // the source is in the integer file
    uint32_t Dst(int i) const { return uint32_t{dst} * 4 + comps[i]; }
    uint32_t Src(int i) const { return uint32_t{src} * 4 + ((swizzle >> (6 - 2 * i)) & 3); }
    bool SameFile() const { return dstInt == srcInt; }
    bool FloatFloat() const { return !dstInt && !srcInt; }
};

// The builder starts the program with its start record.
ShaderByteCodeReader::ShaderByteCodeReader() = default;

SsmirInstruction& ShaderByteCodeReader::Append(SsmirOp op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    SsmirInstruction* record = ShaderCodeBuilder::Append();
    if (record == nullptr) {
        // The parse fails at the end of this record (InstructionsFull).
        m_discarded = SsmirInstruction{};
        record = &m_discarded;
    }
    record->op = static_cast<uint8_t>(op);
    record->a = a;
    record->b = b;
    record->c = c;
    record->d = d;
    return *record;
}

bool ShaderByteCodeReader::Fail(const char* why) {
    if (m_error.empty()) m_error = why;
    ReleaseInstructions();
    m_ifStack.clear();
    m_constantIds.clear();
    return false;
}

bool ShaderByteCodeReader::Parse() {
    m_valid = 0;
    m_outputComponent = -1;
    m_outputMask = -1;
    m_firstIfRecord = 0;
    m_ifDepth = 0;
    m_maxIfDepth = 0;
    m_constantCount = 0;
    m_textureCount = 0;
    m_ordinal = 0;
    m_firstValueRecord = 0;
    m_valueRecordCount = 0;
    m_currentParameter.reset();
    m_currentIsInput = false;
    m_ifStack.clear();
    m_ifStack.reserve(16);
    m_constantIds.clear();
    m_stopped = false;
    m_error.clear();
    ResetInstructions();

    while (HasMore()) {
        uint32_t w1 = ReadU32();
        uint32_t w2 = ReadU32();
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        auto op = static_cast<uint8_t>(w1 >> 24);
        if (op >= 0xA0 && op <= 0xA5) {
            Seek(-7);
            if (!ParseMetadata(op)) return false;
        } else if (op <= 0x3E) {
            if (!ParseInstruction(op, w1, w2)) return false;
        } else {
            ReportAssertFailure(kAssertPath, kLineUnknownOpcode);
            return Fail("unknown opcode");
        }
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        if (InstructionsFull()) return Fail("the translated program is too large");
    }

    if (m_ifDepth > 0) return Fail("an If is still open at the end");
    if (m_outputComponent < 0) return Fail("no output parameter");
    if (m_outputType < 1 || m_outputType > 4) return Fail("the output is not float to float4");
    SsmirInstruction& out = Append(SsmirOp::WriteOutput, static_cast<uint32_t>(m_outputComponent), 0, 0);
    out.b2 = static_cast<uint8_t>(m_outputMask);
    Append(SsmirOp::Advance, 0, 0, 0);
    if (InstructionsFull()) return Fail("the translated program is too large");
    SsmirInstruction* program = Instructions();
    SsmirInstruction& header = program[0];
    header.a = GetCount();
    header.b = static_cast<uint32_t>(m_outputType);
    header.d = m_textureCount;
    if (m_firstIfRecord != 0) program[m_firstIfRecord].b = static_cast<uint32_t>(m_maxIfDepth);
    program[0].c = CompactSlots(program, GetCount());
    m_ifStack.clear();
    m_constantIds.clear();
    m_valid = 1;
    return true;
}

bool ShaderByteCodeReader::ParseMetadata(uint8_t op) {
    switch (static_cast<ShaderByteOp>(op)) {
    case ShaderByteOp::Version: {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{ReadU8()} << (8 * i);
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        m_version = v;
        if (v != 1) return Fail("unsupported version");
        return true;
    }
    case ShaderByteOp::KernelName: {
        uint16_t length = ReadLE16();
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        std::string name = ReadString(length);
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        SetKernelName(name);
        return true;
    }
    case ShaderByteOp::Texture: {
        uint8_t index = ReadU8();
        uint8_t channels = ReadU8();
        std::optional<std::string> name = ReadCString();
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        DeclareTexture(name, index, channels);
        return true;
    }
    case ShaderByteOp::KernelMetadata: {
        uint8_t type = ReadU8();
        std::optional<std::string> key = ReadCString();
        if (type == kShaderTypeString) {
            std::optional<std::string> value = ReadCString();
            if (m_stopped) return Fail("a record is cut short or its declaration is refused");
            SetKernelMetadata(key, 0, value);
        } else if (type == 8) {
            uint16_t value = ReadLE16();
            if (m_stopped) return Fail("a record is cut short or its declaration is refused");
            SetKernelMetadata(key, value, std::nullopt);
        } else {
            ReportAssertFailure(kAssertPath, kLineKernelMetadataType);
            return Fail("kernel annotation of an unsupported type");
        }
        return true;
    }
    case ShaderByteOp::ParameterMetadata: return ParseParameterMetadata();
    case ShaderByteOp::Parameter: return ParseParameter();
    default: return Fail("unknown opcode");
    }
}

bool ShaderByteCodeReader::ParseParameterMetadata() {
    uint8_t type = ReadU8();
    std::optional<std::string> key = ReadCString();
    if (type == kShaderTypeString) {
        std::optional<std::string> value = ReadCString();
        if (m_stopped) return Fail("a record is cut short or its declaration is refused");
        SetParameterMetadataString(m_currentParameter, key, value);
        return true;
    }
    int n = ShaderTypeComponents(type);
    if (n == 0) return !m_stopped || Fail("a record is cut short or its declaration is refused");
    std::vector<float> floats;
    std::vector<int32_t> ints;
    if (ShaderTypeIsFloat(type)) {
        for (int i = 0; i < n; ++i) floats.push_back(ReadFloat());
    } else {
        for (int i = 0; i < n; ++i) ints.push_back(ReadLE16());
    }
    if (m_stopped) return Fail("a record is cut short or its declaration is refused");
    if (!m_currentParameter) return true;
    const std::vector<float>* fp = ShaderTypeIsFloat(type) ? &floats : nullptr;
    const std::vector<int32_t>* ip = ShaderTypeIsFloat(type) ? nullptr : &ints;
    if (key && *key == "defaultValue" && m_currentIsInput && m_valueRecordCount > 0) {
        SetParameterMetadataValues(*m_currentParameter, type, fp, ip, std::nullopt);
        // Only the parameter's own value records take the values: the records after them are
        // instructions whose operands must not change.
        uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(n), m_valueRecordCount);
        for (uint32_t i = 0; i < count; ++i) {
            Instructions()[m_firstValueRecord + i].d = fp ? FloatBits(floats[i]) : static_cast<uint32_t>(ints[i]);
        }
    }
    SetParameterMetadataValues(*m_currentParameter, type, fp, ip, key);
    return true;
}

bool ShaderByteCodeReader::ParseParameter() {
    uint8_t qualifier = ReadU8();
    uint8_t type = ReadU8();
    if (m_stopped) return Fail("a record is cut short or its declaration is refused");
    if (type == kShaderTypeString) {
        ReportAssertFailure(kAssertPath, kLineParameterType);
        return Fail("parameter of string type");
    }
    uint16_t reg = ReadLE16();
    uint8_t mask = ReadU8() & 0x0F;
    std::optional<std::string> name = ReadCString();
    if (m_stopped) return Fail("a record is cut short or its declaration is refused");
    if (!name) return true;
    m_currentParameter = name;
    m_currentIsInput = false;
    m_valueRecordCount = 0;
    uint8_t comps[4];
    int bits = 0;
    for (int c = 0; c < 4; ++c) {
        if (mask & (8 >> c)) comps[bits++] = static_cast<uint8_t>(c);
    }
    uint32_t base = uint32_t{reg} * 4;
    if (*name == "_OutCoord") {
        if (qualifier != 1 || type != 2) return Fail("_OutCoord is not an input of type float2");
        if (bits >= 1) Append(SsmirOp::OutCoordX, base + comps[0], 0, base + comps[0]);
        if (bits >= 2) Append(SsmirOp::OutCoordY, base + comps[1], 0, base + comps[1]);
        return true;
    }
    if (qualifier == 2) {
        m_outputComponent = static_cast<int32_t>(base);
        m_outputMask = mask;
        m_outputType = type;
        return true;
    }
    uint32_t first = GetCount();
    DeclareParameter(*name, mask, type, first, m_ordinal);
    ++m_ordinal;
    m_firstValueRecord = first;
    m_currentIsInput = true;
    OffsetList matrix = MatrixOffsets(type >= 5 && type <= 7 ? type - 4 : 0);
    if (matrix.count > 0) {
        for (int k = 0; k < matrix.count; ++k) {
            Append(SsmirOp::Const, base + matrix.offsets[k], 1, base + matrix.offsets[k]);
        }
    } else {
        // A mask with fewer bits than the type has components gives only that many records.
        int n = std::min(ShaderTypeComponents(type), bits);
        for (int i = 0; i < n; ++i) Append(SsmirOp::Const, base + comps[i], 1, base + comps[i]);
    }
    m_valueRecordCount = GetCount() - first;
    return true;
}

bool ShaderByteCodeReader::EmitConstant(bool intDestination, uint32_t value, uint32_t dst, uint8_t mask) {
    uint32_t id = 0;
    bool found = false;
    if (intDestination) {
        auto it = m_constantIds.find(value);
        if (it != m_constantIds.end()) id = it->second, found = true;
    } else {
        float f = std::bit_cast<float>(value);
        if (f == 0.0f) {
            // 0.0 and -0.0 compare equal: the earlier of the two loads wins.
            auto zero = m_constantIds.find(0);
            auto negative = m_constantIds.find(0x80000000u);
            if (zero != m_constantIds.end()) id = zero->second, found = true;
            if (negative != m_constantIds.end() && (!found || negative->second < id))
                id = negative->second, found = true;
        } else if (!std::isnan(f)) {
            auto it = m_constantIds.find(value);
            if (it != m_constantIds.end()) id = it->second, found = true;
        }
    }
    if (!found) {
        // Constant ids must stay below the scratch ids, or two values would share a slot.
        if (m_constantCount >= kShaderMaxConstants) return Fail("too many constants");
        id = kShaderConstIdBase + 4 * m_constantCount;
        Append(SsmirOp::Const, id, 0, 0, value);
        m_constantIds.emplace(value, id);
        ++m_constantCount;
    }
    for (int c = 0; c < 4; ++c) {
        if (mask & (8 >> c)) Append(SsmirOp::Mov, dst + c, id, dst + c);
    }
    return true;
}

// One instruction record: its fields decoded, their form checked, then its records emitted by the
// step of its opcode's family.
bool ShaderByteCodeReader::ParseInstruction(uint8_t opByte, uint32_t w1, uint32_t w2) {
    const Operands o = DecodeOperands(w1, w2);
    const auto op = static_cast<ShaderByteOp>(opByte);
    if (!CheckOperandForm(opByte, o)) return false;
    switch (op) {
    case ShaderByteOp::Nop: return true;
    case ShaderByteOp::Add:
    case ShaderByteOp::Subtract:
    case ShaderByteOp::Multiply:
    case ShaderByteOp::Divide:
    case ShaderByteOp::Reciprocal:
    case ShaderByteOp::Move: return EmitArithmetic(opByte, o);
    case ShaderByteOp::FloatToInt:
    case ShaderByteOp::FloatToBool:
    case ShaderByteOp::IntToFloat:
    case ShaderByteOp::IntToBool:
    case ShaderByteOp::BoolToFloat:
    case ShaderByteOp::BoolToInt: return EmitConversion(op, o);
    case ShaderByteOp::MatrixMultiply:
    case ShaderByteOp::VectorMatrixMultiply:
    case ShaderByteOp::MatrixVectorMultiply: return EmitMatrixProduct(op, o);
    case ShaderByteOp::Normalize:
    case ShaderByteOp::Length:
    case ShaderByteOp::Distance:
    case ShaderByteOp::Dot:
    case ShaderByteOp::Cross: return EmitGeometric(op, o);
    case ShaderByteOp::AllEqual:
    case ShaderByteOp::AnyNotEqual:
    case ShaderByteOp::LessThan:
    case ShaderByteOp::LessThanEqual:
    case ShaderByteOp::Equal:
    case ShaderByteOp::NotEqual: return EmitComparison(op, o);
    case ShaderByteOp::LogicalNot:
    case ShaderByteOp::LogicalAnd:
    case ShaderByteOp::LogicalOr:
    case ShaderByteOp::LogicalXor:
    case ShaderByteOp::Any:
    case ShaderByteOp::All: return EmitLogical(opByte, o);
    case ShaderByteOp::SampleNearest:
    case ShaderByteOp::SampleBilinear: return EmitSample(op, o);
    case ShaderByteOp::LoadConstant:
        if (o.dstInt) return EmitConstant(true, (w2 >> 24) | (((w2 >> 16) & 0xFF) << 8), uint32_t{o.dst} * 4, o.mask);
        return EmitConstant(false, w2, uint32_t{o.dst} * 4, o.mask);
    case ShaderByteOp::Select: return EmitSelect(o);
    case ShaderByteOp::If:
    case ShaderByteOp::Else:
    case ShaderByteOp::EndIf: return EmitBranch(op, o);
    default: return EmitFloatFunction(opByte, o);
    }
}

ShaderByteCodeReader::Operands ShaderByteCodeReader::DecodeOperands(uint32_t w1, uint32_t w2) {
    Operands o{};
    o.dst = static_cast<uint16_t>(((w1 >> 16) & 0xFF) | (((w1 >> 8) & 0xFF) << 8));
    uint8_t maskByte = static_cast<uint8_t>(w1 & 0xFF);
    o.mask = maskByte >> 4;
    o.matrix = (maskByte >> 2) & 3;
    o.size = static_cast<uint8_t>((maskByte & 3) + 1);
    o.src = static_cast<uint16_t>((w2 >> 24) | (((w2 >> 16) & 0xFF) << 8));
    o.swizzle = static_cast<uint8_t>((w2 >> 8) & 0xFF);
    o.texture = static_cast<uint8_t>(w2 & 0xFF);
    for (int c = 0; c < 4; ++c) {
        if (o.mask & (8 >> c)) o.comps[o.written++] = static_cast<uint8_t>(c);
    }
    for (int i = o.written; i < 4; ++i) o.comps[i] = 0;
    o.dstInt = IsInt(o.dst);
    o.srcInt = IsInt(o.src);
    return o;
}

bool ShaderByteCodeReader::CheckOperandForm(uint8_t opByte, const Operands& o) {
    const auto op = static_cast<ShaderByteOp>(opByte);
    // Checks every instruction of the lower range shares.
    if (opByte <= 0x33) {
        if (o.matrix != 0) {
            if (o.dstInt || o.srcInt) return Fail("matrix operand in the integer file");
        } else if (op == ShaderByteOp::Length) {
            if (o.written != 1) return Fail("Length writes one component");
        } else if (op == ShaderByteOp::LoadConstant) {
            if (m_constantCount > kShaderMaxConstantsChecked) return Fail("too many constants");
        } else if (op == ShaderByteOp::SampleNearest || op == ShaderByteOp::SampleBilinear) {
            if (o.size != 2) return Fail("sampling needs a two-component coordinate");
        } else if (op == ShaderByteOp::Select) {
            if (o.size != 1) return Fail("Select needs a one-component condition");
        } else if (o.written != o.size) {
            return Fail("write mask and source size differ");
        }
    }

    // Which opcodes take a matrix kind.
    if (o.matrix != 0) {
        switch (op) {
        case ShaderByteOp::Add:
        case ShaderByteOp::Subtract:
        case ShaderByteOp::Multiply:
        case ShaderByteOp::Reciprocal:
        case ShaderByteOp::Move:
        case ShaderByteOp::MatrixMultiply:
            if (o.mask != 0) return Fail("a matrix operation has a write mask");
            break;
        case ShaderByteOp::Nop:
        case ShaderByteOp::VectorMatrixMultiply:
        case ShaderByteOp::MatrixVectorMultiply:
        case ShaderByteOp::AllEqual:
        case ShaderByteOp::AnyNotEqual:
        case ShaderByteOp::Normalize:
        case ShaderByteOp::SampleNearest:
        case ShaderByteOp::SampleBilinear:
        case ShaderByteOp::LoadConstant:
        case ShaderByteOp::If:
        case ShaderByteOp::BoolToFloat:
        case ShaderByteOp::BoolToInt:
        case ShaderByteOp::Any:
        case ShaderByteOp::All: break;
        default: return Fail("matrix kind on an opcode that takes none");
        }
    }
    return true;
}

void ShaderByteCodeReader::EmitElementwise(const Operands& o, SsmirOp fop) {
    for (int i = 0; i < o.written; ++i) Append(fop, o.Dst(i), o.Src(i), o.Dst(i));
}

void ShaderByteCodeReader::EmitMatrixForm(const Operands& o, SsmirOp fop) {
    OffsetList list = MatrixOffsets(o.matrix);
    for (int k = 0; k < list.count; ++k) {
        uint32_t d = uint32_t{o.dst} * 4 + list.offsets[k];
        Append(fop, d, uint32_t{o.src} * 4 + list.offsets[k], d);
    }
}

// Add, Subtract, Multiply, Divide, Reciprocal, Move: element-wise or over a matrix.
bool ShaderByteCodeReader::EmitArithmetic(uint8_t opByte, const Operands& o) {
    const auto op = static_cast<ShaderByteOp>(opByte);
    switch (op) {
    case ShaderByteOp::Reciprocal:
    case ShaderByteOp::Move: {
        const bool move = op == ShaderByteOp::Move;
        if (move && !o.SameFile()) return Fail("operands in different register files");
        if (!move && !o.FloatFloat()) return Fail("float operands expected");
        const SsmirOp fop = move ? SsmirOp::Mov : SsmirOp::Rcp;
        if (o.matrix != 0)
            EmitMatrixForm(o, fop);
        else
            EmitElementwise(o, fop);
        return true;
    }
    default: {
        static const SsmirOp kFloat[] = {SsmirOp::Add, SsmirOp::Sub, SsmirOp::Mul, SsmirOp::Rcp, SsmirOp::Div};
        static const SsmirOp kInt[] = {SsmirOp::IAdd, SsmirOp::ISub, SsmirOp::IMul, SsmirOp::Rcp, SsmirOp::IDiv};
        if (!o.SameFile()) return Fail("operands in different register files");
        int index = opByte - 1;
        if (o.matrix != 0) {
            if (op == ShaderByteOp::Divide) return Fail("matrix kind on an opcode that takes none");
            EmitMatrixForm(o, kFloat[index]);
        } else {
            EmitElementwise(o, o.dstInt ? kInt[index] : kFloat[index]);
        }
        return true;
    }
    }
}

// Conversions between the float and the integer file, booleans included.
bool ShaderByteCodeReader::EmitConversion(ShaderByteOp op, const Operands& o) {
    switch (op) {
    case ShaderByteOp::FloatToInt:
    case ShaderByteOp::FloatToBool:
        if (!o.dstInt || o.srcInt) return Fail("integer destination and float source expected");
        EmitElementwise(o, op == ShaderByteOp::FloatToInt ? SsmirOp::FToI : SsmirOp::Mov);
        return true;
    case ShaderByteOp::IntToFloat:
        if (o.dstInt || !o.srcInt) return Fail("float destination and integer source expected");
        EmitElementwise(o, SsmirOp::IToF);
        return true;
    case ShaderByteOp::IntToBool:
        if (!o.dstInt || !o.srcInt) return Fail("integer operands expected");
        EmitElementwise(o, SsmirOp::Mov);
        return true;
    default: {
        // BoolToFloat, BoolToInt.
        if (o.dstInt || !o.srcInt) return Fail("float destination and integer source expected");
        SsmirOp cmp = op == ShaderByteOp::BoolToFloat ? SsmirOp::FNe : SsmirOp::INe;
        for (int i = 0; i < o.written; ++i) {
            Append(SsmirOp::IXor, o.Dst(i), o.Dst(i), o.Dst(i));
            Append(cmp, o.Dst(i), o.Src(i), o.Dst(i));
        }
        return true;
    }
    }
}

// The matrix products: matrix by matrix, and a vector by a matrix on either side.
bool ShaderByteCodeReader::EmitMatrixProduct(ShaderByteOp op, const Operands& o) {
    if (op == ShaderByteOp::MatrixMultiply) {
        if (o.matrix != 0) {
            ExpandMatrixMatrix(o.matrix, o.dst, o.src);
        } else {
            if (!o.FloatFloat()) return Fail("float operands expected");
            EmitElementwise(o, SsmirOp::Mov);
        }
        return true;
    }
    // A product without a matrix kind has no matrix to multiply with.
    if (o.matrix == 0) return Fail("vector product without a matrix kind");
    if (o.written != o.matrix + 1) return Fail("vector size differs from the matrix");
    if (op == ShaderByteOp::MatrixVectorMultiply) {
        ExpandMatrixVector(o.mask, o.matrix, o.dst, o.src);
    } else {
        ExpandVectorMatrix(o.mask, o.matrix, o.dst, o.src);
    }
    return true;
}

// Normalize, Length, Distance, Dot and Cross over the vector's components.
bool ShaderByteCodeReader::EmitGeometric(ShaderByteOp op, const Operands& o) {
    const bool floatFloat = o.FloatFloat();
    switch (op) {
    case ShaderByteOp::Normalize: {
        if (!floatFloat) return Fail("float operands expected");
        if (o.size < 2) return Fail("source size below 2");
        // Each source component is written back to a component of the mask.
        if (o.written < o.size) return Fail("write mask smaller than the source");
        Append(SsmirOp::Mov, kT0, o.Src(0), kT0);
        Append(SsmirOp::Mul, kT0, o.Src(0), kT0);
        for (int k = 1; k < o.size; ++k) {
            Append(SsmirOp::Mov, kT1, o.Src(k), kT1);
            Append(SsmirOp::Mul, kT1, o.Src(k), kT1);
            Append(SsmirOp::Add, kT0, kT1, kT0);
        }
        Append(SsmirOp::Rsqrt, kT0, kT0, kT0);
        for (int i = 0; i < o.size; ++i) {
            Append(SsmirOp::Mov, o.Dst(i), o.Src(i), o.Dst(i));
            Append(SsmirOp::Mul, o.Dst(i), kT0, o.Dst(i));
        }
        return true;
    }
    case ShaderByteOp::Length:
        if (o.matrix != 0 || !floatFloat) return Fail("float operands expected");
        if (o.size < 2) return Fail("source size below 2");
        Append(SsmirOp::Mov, o.Dst(0), o.Src(0), o.Dst(0));
        Append(SsmirOp::Mul, o.Dst(0), o.Src(0), o.Dst(0));
        for (int k = 1; k < o.size; ++k) {
            Append(SsmirOp::Mov, kT0, o.Src(k), kT0);
            Append(SsmirOp::Mul, kT0, o.Src(k), kT0);
            Append(SsmirOp::Add, o.Dst(0), kT0, o.Dst(0));
        }
        Append(SsmirOp::Sqrt, o.Dst(0), o.Dst(0), o.Dst(0));
        return true;
    case ShaderByteOp::Distance:
        if (o.matrix != 0 || !floatFloat) return Fail("float operands expected");
        if (o.size < 2) return Fail("source size below 2");
        Append(SsmirOp::Sub, o.Dst(0), o.Src(0), o.Dst(0));
        Append(SsmirOp::Mul, o.Dst(0), o.Dst(0), o.Dst(0));
        for (int k = 1; k < o.size; ++k) {
            Append(SsmirOp::Mov, kT0, o.Dst(k), kT0);
            Append(SsmirOp::Sub, kT0, o.Src(k), kT0);
            Append(SsmirOp::Mul, kT0, kT0, kT0);
            Append(SsmirOp::Add, o.Dst(0), kT0, o.Dst(0));
        }
        Append(SsmirOp::Sqrt, o.Dst(0), o.Dst(0), o.Dst(0));
        return true;
    case ShaderByteOp::Dot:
        if (o.matrix != 0 || !floatFloat) return Fail("float operands expected");
        Append(SsmirOp::Mul, o.Dst(0), o.Src(0), o.Dst(0));
        for (int k = 1; k < o.size; ++k) {
            Append(SsmirOp::Mov, kT0, o.Dst(k), kT0);
            Append(SsmirOp::Mul, kT0, o.Src(k), kT0);
            Append(SsmirOp::Add, o.Dst(0), kT0, o.Dst(0));
        }
        return true;
    default: {
        // Cross.
        if (o.matrix != 0 || !floatFloat) return Fail("float operands expected");
        if (o.size != 3) return Fail("Cross needs three components");
        auto term = [&](uint32_t t, int left, int right, uint32_t u, int left2, int right2) {
            Append(SsmirOp::Mov, t, o.Dst(left), t);
            Append(SsmirOp::Mul, t, o.Src(right), t);
            Append(SsmirOp::Mov, u, o.Dst(left2), u);
            Append(SsmirOp::Mul, u, o.Src(right2), u);
            Append(SsmirOp::Sub, t, u, t);
        };
        term(kT0, 1, 2, kT4, 2, 1);
        term(kT4, 2, 0, kT8, 0, 2);
        term(kT8, 0, 1, kT12, 1, 0);
        Append(SsmirOp::Mov, o.Dst(0), kT0, o.Dst(0));
        Append(SsmirOp::Mov, o.Dst(1), kT4, o.Dst(1));
        Append(SsmirOp::Mov, o.Dst(2), kT8, o.Dst(2));
        return true;
    }
    }
}

// The comparisons: the whole-operand AllEqual and AnyNotEqual, and the per-component ones.
bool ShaderByteCodeReader::EmitComparison(ShaderByteOp op, const Operands& o) {
    const bool dstInt = o.dstInt;
    if (op == ShaderByteOp::AllEqual || op == ShaderByteOp::AnyNotEqual) {
        if (!o.SameFile()) return Fail("operands in different register files");
        bool all = op == ShaderByteOp::AllEqual;
        SsmirOp cmp = all ? (dstInt ? SsmirOp::IEq : SsmirOp::FEq) : (dstInt ? SsmirOp::INe : SsmirOp::FNe);
        SsmirOp combine = all ? SsmirOp::IAnd : SsmirOp::IOr;
        auto step = [&](int i, uint32_t left, uint32_t right) {
            Append(SsmirOp::Mov, kT0, left, kT0);
            Append(cmp, kT0, right, kT0);
            if (i == 0)
                Append(SsmirOp::Mov, kCompareResult, kT0, kCompareResult);
            else
                Append(combine, kCompareResult, kT0, kCompareResult);
        };
        if (o.matrix != 0) {
            OffsetList list = MatrixOffsets(o.matrix);
            for (int k = 0; k < list.count; ++k) {
                step(k, uint32_t{o.dst} * 4 + list.offsets[k], uint32_t{o.src} * 4 + list.offsets[k]);
            }
        } else {
            for (int i = 0; i < o.written; ++i) step(i, o.Dst(i), o.Src(i));
        }
        return true;
    }
    if (o.matrix != 0) return Fail("matrix kind on an opcode that takes none");
    if (!o.SameFile()) return Fail("operands in different register files");
    SsmirOp cmp;
    switch (op) {
    case ShaderByteOp::LessThan: cmp = dstInt ? SsmirOp::ILt : SsmirOp::FLt; break;
    case ShaderByteOp::LessThanEqual: cmp = dstInt ? SsmirOp::ILe : SsmirOp::FLe; break;
    case ShaderByteOp::Equal: cmp = dstInt ? SsmirOp::IEq : SsmirOp::FEq; break;
    default: cmp = dstInt ? SsmirOp::INe : SsmirOp::FNe; break;
    }
    for (int i = 0; i < o.written; ++i) {
        uint32_t t = kCompareResult + static_cast<uint32_t>(i);
        Append(SsmirOp::Mov, t, o.Dst(i), t);
        Append(cmp, t, o.Src(i), t);
    }
    return true;
}

// The logical operations on one integer component, and Any and All over the written ones.
bool ShaderByteCodeReader::EmitLogical(uint8_t opByte, const Operands& o) {
    const auto op = static_cast<ShaderByteOp>(opByte);
    if (!o.dstInt || !o.srcInt) return Fail("integer operands expected");
    if (op == ShaderByteOp::Any || op == ShaderByteOp::All) {
        if (o.written == 0) return true;
        Append(SsmirOp::Mov, o.Dst(0), o.Src(0), o.Dst(0));
        SsmirOp combine = op == ShaderByteOp::Any ? SsmirOp::IOr : SsmirOp::ClearIfZero;
        for (int m = 1; m < o.written; ++m) Append(combine, o.Dst(0), o.Src(m), o.Dst(0));
        return true;
    }
    if (o.size != 1) return Fail("logical operations take one component");
    static const SsmirOp kOps[] = {SsmirOp::INot, SsmirOp::IAnd, SsmirOp::IOr, SsmirOp::IXor};
    Append(kOps[opByte - 0x2C], o.Dst(0), o.Src(0), o.Dst(0));
    return true;
}

bool ShaderByteCodeReader::EmitSample(ShaderByteOp op, const Operands& o) {
    if (o.dstInt) return Fail("sampling into an integer register");
    SsmirInstruction& r = Append(SsmirOp::Sample, uint32_t{o.dst} * 4, o.Src(0), o.Src(1));
    r.b1 = op == ShaderByteOp::SampleBilinear ? 1 : 0;
    r.b2 = o.mask;
    r.b3 = static_cast<uint8_t>(o.texture + 1);
    m_textureCount = std::max<uint32_t>(m_textureCount, uint32_t{o.texture} + 1);
    return true;
}

// Select reads two more words: the values chosen between.
bool ShaderByteCodeReader::EmitSelect(const Operands& o) {
    uint32_t w3 = ReadU32();
    uint32_t w4 = ReadU32();
    if (m_stopped) return Fail("a record is cut short or its declaration is refused");
    if (o.matrix != 0) return Fail("matrix kind on an opcode that takes none");
    if (!o.srcInt) return Fail("Select's condition is not an integer");
    auto second = static_cast<uint16_t>((w3 >> 24) | (((w3 >> 16) & 0xFF) << 8));
    auto secondSwizzle = static_cast<uint8_t>((w3 >> 8) & 0xFF);
    auto third = static_cast<uint16_t>((w4 >> 24) | (((w4 >> 16) & 0xFF) << 8));
    auto thirdSwizzle = static_cast<uint8_t>((w4 >> 8) & 0xFF);
    uint32_t countBits = (w3 >> 6) & 3;
    if (countBits != ((w4 >> 6) & 3)) return Fail("Select's component counts differ");
    if (IsInt(second) != o.dstInt || IsInt(third) != o.dstInt) return Fail("Select's values in another file");
    int count = static_cast<int>(countBits) + 1;
    if (o.written < count) return Fail("write mask smaller than the selection");
    uint32_t condition = uint32_t{o.src} * 4 + ((o.swizzle >> 6) & 3);
    for (int i = 0; i < count; ++i) {
        int shift = 6 - 2 * i;
        Append(SsmirOp::Select, o.Dst(i), condition, uint32_t{second} * 4 + ((secondSwizzle >> shift) & 3),
               uint32_t{third} * 4 + ((thirdSwizzle >> shift) & 3));
    }
    return true;
}

// If, Else and EndIf, with the nesting they open and close.
bool ShaderByteCodeReader::EmitBranch(ShaderByteOp op, const Operands& o) {
    switch (op) {
    case ShaderByteOp::If: {
        if (m_firstIfRecord == 0) m_firstIfRecord = static_cast<int32_t>(GetCount());
        m_maxIfDepth = std::max(m_maxIfDepth, m_ifDepth + 1);
        ++m_ifDepth;
        m_ifStack.push_back(0);
        if (!o.srcInt) return Fail("If's condition is not an integer");
        uint32_t condition = o.Src(0);
        Append(SsmirOp::If, condition, 0, condition);
        return true;
    }
    case ShaderByteOp::Else:
        if (m_ifDepth <= 0 || m_ifStack.empty() || m_ifStack.back() != 0) return Fail("Else without an open If");
        Append(SsmirOp::Else, 0, 0, 0);
        m_ifStack.back() = 1;
        return true;
    default:
        // EndIf.
        if (m_ifDepth <= 0 || m_ifStack.empty()) return Fail("EndIf without an open If");
        Append(SsmirOp::EndIf, 0, 0, 0);
        --m_ifDepth;
        m_ifStack.pop_back();
        return true;
    }
}

// Atan2 .. Fract: float element-wise operations; any other opcode is unknown.
bool ShaderByteCodeReader::EmitFloatFunction(uint8_t opByte, const Operands& o) {
    static const SsmirOp kOps[] = {SsmirOp::Atan2, SsmirOp::Pow,  SsmirOp::Mod,   SsmirOp::Min,  SsmirOp::Max,
                                   SsmirOp::Step,  SsmirOp::Sin,  SsmirOp::Cos,   SsmirOp::Tan,  SsmirOp::Asin,
                                   SsmirOp::Acos,  SsmirOp::Atan, SsmirOp::Exp,   SsmirOp::Exp2, SsmirOp::Log,
                                   SsmirOp::Log2,  SsmirOp::Sqrt, SsmirOp::Rsqrt, SsmirOp::Abs,  SsmirOp::Sign,
                                   SsmirOp::Floor, SsmirOp::Ceil, SsmirOp::Fract};
    if (opByte < 0x06 || opByte > 0x1C) return Fail("unknown opcode");
    if (!o.FloatFloat()) return Fail("float operands expected");
    EmitElementwise(o, kOps[opByte - 0x06]);
    return true;
}

uint32_t ShaderByteCodeReader::CompactSlots(SsmirInstruction* program, uint32_t count) {
    // Ids are 19 bits wide; a bitmap with a running count per 64 ids gives each marked id its rank.
    constexpr uint32_t kIdBits = 19;
    constexpr uint32_t kIdMask = (1u << kIdBits) - 1;
    std::vector<uint64_t> marks((1u << kIdBits) / 64, 0);
    auto mark = [&](uint32_t id) {
        id &= kIdMask;
        marks[id >> 6] |= uint64_t{1} << (id & 63);
    };
    auto marksOf = [](const SsmirInstruction& r) {
        switch (static_cast<SsmirOp>(r.op)) {
        case SsmirOp::Header:
        case SsmirOp::Advance:
        case SsmirOp::Else:
        case SsmirOp::EndIf: return 0;
        case SsmirOp::Const:
        case SsmirOp::OutCoordX:
        case SsmirOp::OutCoordY:
        case SsmirOp::If: return 1;
        case SsmirOp::Sample: return 2;
        case SsmirOp::WriteOutput: return 3;
        case SsmirOp::Select: return 4;
        default: return 5;
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        const SsmirInstruction& r = program[i];
        switch (marksOf(r)) {
        case 1: mark(r.a); break;
        case 2:
            mark(r.b), mark(r.c);
            for (uint32_t k = 0; k < 4; ++k) mark(r.a + k);
            break;
        case 3:
            for (uint32_t k = 0; k < 4; ++k) mark(r.a + k);
            break;
        case 4:
            mark(r.b), mark(r.c), mark(r.d);
            for (uint32_t k = 0; k < 4; ++k) mark(r.a + k);
            break;
        case 5: mark(r.a), mark(r.b), mark(r.c); break;
        default: break;
        }
    }
    std::vector<uint32_t> before(marks.size() + 1, 0);
    for (size_t w = 0; w < marks.size(); ++w) {
        before[w + 1] = before[w] + static_cast<uint32_t>(std::popcount(marks[w]));
    }
    auto number = [&](uint32_t id) {
        id &= kIdMask;
        uint64_t lower = marks[id >> 6] & ((uint64_t{1} << (id & 63)) - 1);
        return before[id >> 6] + static_cast<uint32_t>(std::popcount(lower));
    };
    for (uint32_t i = 0; i < count; ++i) {
        SsmirInstruction& r = program[i];
        switch (marksOf(r)) {
        case 1:
            r.a = number(r.a);
            if (r.op == static_cast<uint8_t>(SsmirOp::Const)) r.b = 0;
            break;
        case 3: r.a = number(r.a); break;
        case 4: r.d = number(r.d); [[fallthrough]];
        case 2:
        case 5: r.a = number(r.a), r.b = number(r.b), r.c = number(r.c); break;
        default: break;
        }
    }
    return before.back();
}
