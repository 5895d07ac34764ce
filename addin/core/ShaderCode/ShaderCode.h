#pragma once

#include <cstdint>

// Script errors of the GPU shader limits.
constexpr int kShaderLimitInstructions = 3715;
constexpr int kShaderLimitArithmetic = 3716;
constexpr int kShaderLimitTexture = 3717;
constexpr int kShaderLimitConstants = 3718;
constexpr int kShaderLimitTemporaries = 3719;
constexpr int kShaderLimitInputs = 3720;
constexpr int kShaderLimitDependentReads = 3721;

constexpr uint32_t kShaderTokenEnd = 0x0000FFFF;
constexpr uint32_t kShaderTextureRectangle = 0x84F5;

// A GPU shader as a growable array of 32-bit tokens: the version token, instructions with their
// operand tokens, and the end token.
class ShaderCode {
public:
    static constexpr int64_t kMaxTokens = 0xFFFFFFFDll;

    ShaderCode();
    ShaderCode(uint32_t versionToken, int32_t firstConstant);
    ~ShaderCode();
    ShaderCode(const ShaderCode&) = delete;
    ShaderCode& operator=(const ShaderCode&) = delete;

    // Room for n more tokens; the size is checked before anything is allocated, and a stream
    // that would pass kMaxTokens ends the process.
    void Reserve(int64_t n);
    void Append(uint32_t token);
    // Ends the stream once: appends the end token unless it already ended.
    void End();
    // A constant definition right after the version token (the latest first).
    void InsertConstant(uint32_t reg, float x, float y, float z, float w);
    void AnalyzeUsage(struct ShaderCodeStats& stats) const;
    // Appends this stream as a GLSL fragment shader to out; textureTarget 0x84F5 (the rectangle
    // target) makes 2D samplers rectangle samplers.
    void GenerateGLSL(class ShaderText& out, uint32_t textureTarget) const;
    // The same for any token stream (token 0 the version), for translators that hold their tokens
    // elsewhere. Fewer than 3 tokens append nothing.
    static void GenerateGLSL(const uint32_t* tokens, int64_t count, class ShaderText& out, uint32_t textureTarget);

    const uint32_t* Tokens() const { return m_tokens; }
    int64_t Count() const { return m_count; }
    int64_t Capacity() const { return m_capacity; }
    bool Ended() const { return m_ended != 0; }
    int32_t NextConstant() const { return m_nextConstant; }
    void SetNextConstant(int32_t next) { m_nextConstant = next; }

private:
    uint32_t* m_tokens = nullptr;
    int64_t m_count = 0;
    int64_t m_capacity = 0;
    uint8_t m_ended = 0;
    int32_t m_nextConstant = 0;
};

// Receives the first exceeded limit: (error id, limit, count, vertex program flag).
class ShaderLimitReporter {
public:
    virtual ~ShaderLimitReporter() = default;
    virtual void ReportShaderLimit(int error, int32_t limit, int32_t count, int32_t vertexProgram) = 0;
};

struct ShaderCodeStats {
    int32_t instructionSlots;
    int32_t instructionLimitFragment, instructionLimitVertex;
    int32_t arithmeticSlots, arithmeticLimit;
    int32_t textureSlots, textureLimit;
    int32_t constantRegisters, constantLimitFragment, constantLimitVertex;
    int32_t temporaryRegisters, temporaryLimit;
    int32_t inputRegisters, inputLimit;
    int32_t dependentReads, dependentReadLimit;
    int32_t reserved, reservedLimit;

    // True when every count is within its limit; else the first exceeded one goes to the reporter.
    static bool CheckLimits(const ShaderCodeStats& stats, ShaderLimitReporter* reporter, int32_t vertexProgram);
};
static_assert(sizeof(ShaderCodeStats) == 18 * 4);

// A growable zero-terminated text buffer for generated shader source.
class ShaderText {
public:
    ShaderText();
    ~ShaderText();
    ShaderText(const ShaderText&) = delete;
    ShaderText& operator=(const ShaderText&) = delete;

    void Append(const char* bytes, int64_t n);
    void Append(const char* text);
    const char* Data() const { return m_data; }
    int64_t Length() const { return m_length; }
    int64_t Capacity() const { return m_capacity; }

private:
    char* m_data = nullptr;
    int64_t m_length = 0;
    int64_t m_capacity = 0;
};
