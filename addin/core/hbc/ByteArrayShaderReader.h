#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/hbc/ShaderByteCodeReader.h"

// Script errors of shader bytecode and shader inputs.
constexpr int kShaderErrorOutOfMemory = 1000;
constexpr int kShaderErrorBadByteCode = 2004;
constexpr int kShaderErrorNoPixels = 2015;
constexpr int kShaderErrorEndOfFile = 2030;
constexpr int kShaderErrorOutputType = 2162;
constexpr int kShaderErrorInputChannels = 2163;
constexpr int kShaderErrorInputMissing = 2164;
constexpr int kShaderErrorInputTooSmall = 2165;
constexpr int kShaderErrorInputSize = 2166;
constexpr int kShaderErrorInputCount = 2167;
constexpr int kShaderErrorInputTooLarge = 2177;

// An annotation value: an integer, a string, or numbers.
using ShaderMetadataValue = std::variant<int32_t, std::string, std::vector<double>>;

struct ShaderParameterDecl {
    std::string name;
    std::optional<std::string> type;  // unset for string and unknown type codes
    std::vector<double> value;        // one number per scalar component
    int32_t mask = 0;
    int32_t firstValueRecord = 0;
    int32_t ordinal = 0;
    bool declared = false;  // annotations of an undeclared parameter are kept by nothing
    std::map<std::string, ShaderMetadataValue> properties;
};

// What the script set on one input.
struct ShaderInputValue {
    enum class Kind { None, Bitmap, ByteArray, Vector, Other };
    Kind kind = Kind::None;
    int32_t width = 0;
    int32_t height = 0;
    size_t length = 0;  // bytes of a byte array, numbers of a vector
    // The data: a bitmap's 32-bit premultiplied pixels (null: no pixel storage) with its row
    // stride and row order, a byte array's bytes and byte order, or a vector's numbers.
    const uint8_t* pixels = nullptr;
    int32_t stride = 0;
    bool bottomUp = false;
    const uint8_t* bytes = nullptr;
    bool littleEndian = false;
    const double* numbers = nullptr;
};

struct ShaderInputDecl {
    std::string name;
    int32_t index = 0;
    int32_t channels = 0;
    ShaderInputValue input;
};

// The declarations a bytecode makes on its shader data object, in the order they were made.
struct ShaderDeclarations {
    std::optional<std::string> name;
    std::map<std::string, ShaderMetadataValue> metadata;
    std::vector<ShaderParameterDecl> parameters;
    std::vector<ShaderInputDecl> inputs;
    ShaderParameterDecl* FindParameter(const std::string& name);
    ShaderInputDecl* FindInput(const std::string& name);
};

// The reader over a byte array: bounded big-endian reads, declarations onto a ShaderDeclarations,
// and the checks of the inputs each time the shader is used.
class ByteArrayShaderReader : public ShaderByteCodeReader {
public:
    ByteArrayShaderReader(const uint8_t* data, size_t size, ShaderDeclarations& declarations);

    // Parses the bytecode: 0, kShaderErrorEndOfFile when a record is cut short, or
    // kShaderErrorBadByteCode.
    int Load();

    // 0 when the inputs the script set are usable, else the script error; the input's name goes
    // to failedInput for 2163 to 2166 and 2177.
    int CheckInputs(bool checkOutput, int suppliedCount, bool requireFourChannels,
                    std::string* failedInput = nullptr) const;

    // The program records, for filling in parameter values before a program is made.
    SsmirInstruction* MutableProgram() { return GetCount() ? const_cast<SsmirInstruction*>(GetProgram()) : nullptr; }
    ShaderDeclarations& Declarations() const { return m_declarations; }
    // Where the reads stopped: the end of the data after a whole parse.
    size_t Position() const { return m_position < 0 ? 0 : std::min(static_cast<size_t>(m_position), m_size); }

protected:
    uint32_t ReadU32() override;
    uint16_t ReadU16() override;
    uint8_t ReadU8() override;
    float ReadFloat() override;
    std::string ReadString(uint32_t length) override;
    std::optional<std::string> ReadCString() override;
    void Seek(int32_t delta) override;
    bool HasMore() override;

    void SetKernelName(const std::string& name) override;
    void SetKernelMetadata(const std::optional<std::string>& key, int32_t value,
                           const std::optional<std::string>& stringValue) override;
    void SetParameterMetadataString(const std::optional<std::string>& parameter, const std::optional<std::string>& key,
                                    const std::optional<std::string>& value) override;
    void DeclareTexture(const std::optional<std::string>& name, uint8_t index, uint8_t channels) override;
    void DeclareParameter(const std::string& name, uint8_t mask, uint8_t type, uint32_t firstValueRecord,
                          int32_t ordinal) override;
    void SetParameterMetadataValues(const std::string& parameter, uint8_t type, const std::vector<float>* floats,
                                    const std::vector<int32_t>* ints, const std::optional<std::string>& key) override;

private:
    bool Take(size_t n);
    ShaderParameterDecl* FindOrMakeParameter(const std::string& name);

    const uint8_t* m_data;
    size_t m_size;
    int64_t m_position = 0;
    ShaderDeclarations& m_declarations;
    std::vector<ShaderParameterDecl> m_undeclared;  // annotations of parameters never declared
    bool m_endOfFile = false;
    bool m_conflict = false;
};
