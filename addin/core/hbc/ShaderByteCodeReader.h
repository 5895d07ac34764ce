#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hbc/ShaderCodeBuilder.h"
#include "core/ssmir/SsmirInstruction.h"

// Opcodes of the shader bytecode.
enum class ShaderByteOp : uint8_t {
    Nop = 0x00,
    Add = 0x01,
    Subtract = 0x02,
    Multiply = 0x03,
    Reciprocal = 0x04,
    Divide = 0x05,
    Atan2 = 0x06,
    Pow = 0x07,
    Mod = 0x08,
    Min = 0x09,
    Max = 0x0A,
    Step = 0x0B,
    Sin = 0x0C,
    Cos = 0x0D,
    Tan = 0x0E,
    Asin = 0x0F,
    Acos = 0x10,
    Atan = 0x11,
    Exp = 0x12,
    Exp2 = 0x13,
    Log = 0x14,
    Log2 = 0x15,
    Sqrt = 0x16,
    RSqrt = 0x17,
    Abs = 0x18,
    Sign = 0x19,
    Floor = 0x1A,
    Ceil = 0x1B,
    Fract = 0x1C,
    Move = 0x1D,
    FloatToInt = 0x1E,
    IntToFloat = 0x1F,
    MatrixMultiply = 0x20,
    VectorMatrixMultiply = 0x21,
    MatrixVectorMultiply = 0x22,
    Normalize = 0x23,
    Length = 0x24,
    Distance = 0x25,
    Dot = 0x26,
    Cross = 0x27,
    AllEqual = 0x28,
    AnyNotEqual = 0x29,
    LessThan = 0x2A,
    LessThanEqual = 0x2B,
    LogicalNot = 0x2C,
    LogicalAnd = 0x2D,
    LogicalOr = 0x2E,
    LogicalXor = 0x2F,
    SampleNearest = 0x30,
    SampleBilinear = 0x31,
    LoadConstant = 0x32,
    Select = 0x33,
    If = 0x34,
    Else = 0x35,
    EndIf = 0x36,
    FloatToBool = 0x37,
    BoolToFloat = 0x38,
    IntToBool = 0x39,
    BoolToInt = 0x3A,
    Equal = 0x3B,
    NotEqual = 0x3C,
    Any = 0x3D,
    All = 0x3E,
    KernelMetadata = 0xA0,
    Parameter = 0xA1,
    ParameterMetadata = 0xA2,
    Texture = 0xA3,
    KernelName = 0xA4,
    Version = 0xA5,
};

// Value types of parameters and annotations.
constexpr uint8_t kShaderTypeString = 12;
// Script-visible type name of a value type, null for 12 and codes outside 1 to 16.
const char* ShaderTypeName(uint8_t type);
// Scalar components of a value type (0 for strings and unknown codes).
int ShaderTypeComponents(uint8_t type);
inline bool ShaderTypeIsFloat(uint8_t type) { return type >= 1 && type <= 7; }

// Component ids before compaction.
constexpr uint32_t kShaderIntIdBase = 0x20000;
constexpr uint32_t kShaderConstIdBase = 0x40000;
// The most constants the bytecode's own check admits before a LoadConstant.
constexpr uint32_t kShaderMaxConstantsChecked = 0x20000;
// Distinct constants that fit below the scratch ids; one more is refused.
constexpr uint32_t kShaderMaxConstants = (kShaderScratchIdBase - kShaderConstIdBase) / 4;

// Reads shader bytecode record by record, declares its metadata through the virtual operations
// and translates its instructions into interpreter records over dense slot numbers, on the
// builder's program.
class ShaderByteCodeReader : public ShaderCodeBuilder {
public:
    virtual ~ShaderByteCodeReader() = default;
    ShaderByteCodeReader(const ShaderByteCodeReader&) = delete;
    ShaderByteCodeReader& operator=(const ShaderByteCodeReader&) = delete;

    // Reads to the end of the data; false (and no program) when the bytecode is rejected.
    bool Parse();

    bool IsValid() const { return m_valid != 0; }
    const SsmirInstruction* GetProgram() const { return Instructions(); }
    uint32_t GetCount() const { return InstructionCount(); }
    int32_t GetOutputComponent() const { return m_outputComponent; }
    int32_t GetOutputMask() const { return m_outputMask; }
    int32_t GetOutputType() const { return m_outputType; }
    uint32_t GetVersion() const { return m_version; }
    // Why the last Parse failed (a short English phrase), empty after success.
    const std::string& GetError() const { return m_error; }

protected:
    ShaderByteCodeReader();

    // Reads; an implementation that runs out of data calls StopParse and returns 0 (or empty).
    virtual uint32_t ReadU32() = 0;
    virtual uint16_t ReadU16() = 0;
    virtual uint8_t ReadU8() = 0;
    virtual float ReadFloat() = 0;
    virtual std::string ReadString(uint32_t length) = 0;
    virtual std::optional<std::string> ReadCString() = 0;
    virtual void Seek(int32_t delta) = 0;
    virtual bool HasMore() = 0;

    // What was read, handed to the owner of the bytecode.
    virtual void SetKernelName(const std::string& name) = 0;
    virtual void SetKernelMetadata(const std::optional<std::string>& key, int32_t value,
                                   const std::optional<std::string>& stringValue) = 0;
    virtual void SetParameterMetadataString(const std::optional<std::string>& parameter,
                                            const std::optional<std::string>& key,
                                            const std::optional<std::string>& value) = 0;
    virtual void DeclareTexture(const std::optional<std::string>& name, uint8_t index, uint8_t channels) = 0;
    virtual void DeclareParameter(const std::string& name, uint8_t mask, uint8_t type, uint32_t firstValueRecord,
                                  int32_t ordinal) = 0;
    virtual void SetParameterMetadataValues(const std::string& parameter, uint8_t type,
                                            const std::vector<float>* floats, const std::vector<int32_t>* ints,
                                            const std::optional<std::string>& key) = 0;

    // Ends the parse as a failure after the current record (data cut short, a name conflict).
    void StopParse() { m_stopped = true; }

private:
    struct Operands;
    bool Fail(const char* why);
    bool ParseInstruction(uint8_t op, uint32_t w1, uint32_t w2);
    // The steps of one instruction record, each opcode family's emission its own.
    static Operands DecodeOperands(uint32_t w1, uint32_t w2);
    bool CheckOperandForm(uint8_t opByte, const Operands& o);
    void EmitElementwise(const Operands& o, SsmirOp fop);
    void EmitMatrixForm(const Operands& o, SsmirOp fop);
    bool EmitArithmetic(uint8_t opByte, const Operands& o);
    bool EmitConversion(ShaderByteOp op, const Operands& o);
    bool EmitMatrixProduct(ShaderByteOp op, const Operands& o);
    bool EmitGeometric(ShaderByteOp op, const Operands& o);
    bool EmitComparison(ShaderByteOp op, const Operands& o);
    bool EmitLogical(uint8_t opByte, const Operands& o);
    bool EmitSample(ShaderByteOp op, const Operands& o);
    bool EmitSelect(const Operands& o);
    bool EmitBranch(ShaderByteOp op, const Operands& o);
    bool EmitFloatFunction(uint8_t opByte, const Operands& o);
    bool ParseMetadata(uint8_t op);
    bool ParseParameter();
    bool ParseParameterMetadata();
    SsmirInstruction& Append(SsmirOp op, uint32_t a, uint32_t b, uint32_t c, uint32_t d = 0);
    bool EmitConstant(bool intDestination, uint32_t value, uint32_t dst, uint8_t mask);
    uint16_t ReadLE16() { return static_cast<uint16_t>(__builtin_bswap16(ReadU16())); }

public:
    // Renumbers the component ids of records 0 .. count-1 densely; returns the slot count.
    static uint32_t CompactSlots(SsmirInstruction* program, uint32_t count);

private:
    SsmirInstruction m_discarded{};  // written instead of records the full program has no room for
    uint8_t m_valid = 0;
    int32_t m_outputComponent = -1;
    int32_t m_outputMask = -1;
    int32_t m_outputType = 0;
    int32_t m_firstIfRecord = 0;
    int32_t m_ifDepth = 0;
    int32_t m_maxIfDepth = 0;
    uint32_t m_version = 0;

    // Parse state.
    std::optional<std::string> m_currentParameter;
    bool m_currentIsInput = false;
    uint32_t m_firstValueRecord = 0;
    uint32_t m_valueRecordCount = 0;
    int32_t m_ordinal = 0;
    uint32_t m_constantCount = 0;
    uint32_t m_textureCount = 0;
    std::vector<uint8_t> m_ifStack;
    std::unordered_map<uint32_t, uint32_t> m_constantIds;  // value bits -> id of its first load
    bool m_stopped = false;
    std::string m_error;
};
