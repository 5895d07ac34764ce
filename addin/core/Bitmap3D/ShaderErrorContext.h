#pragma once

#include <cstdint>

#include "core/ShaderCode/ShaderCode.h"

class ShaderErrorContext;

// The script side of shader errors: turns a recorded error into a thrown script Error. The script host
// implements it with the player's constant names and error classes; its form does not return.
class ShaderErrorCore {
public:
    virtual ~ShaderErrorCore() = default;
    virtual void ThrowShaderError(const ShaderErrorContext& error) = 0;
};

// How the arguments of an error are made, in order.
enum ShaderErrorKind : int32_t {
    kShaderErrorNone = 0,
    kShaderErrorToken = 1,    // programKind, tokenText
    kShaderErrorNumber = 2,   // programKind, number, tokenText
    kShaderErrorOpcode = 3,   // programKind, opcode name, tokenText
    kShaderErrorPlain = 4,    // none
    kShaderErrorVarying = 5,  // tokenText set to the varying number
    kShaderErrorOperand = 6,  // programKind, operandText, tokenText, number
    kShaderErrorLimit = 7,    // "vertex" or "fragment", number2, number3
};

// The argument texts of a recorded error, as the script Error receives them.
struct ShaderErrorArguments {
    int32_t count = 0;
    char text[4][24] = {};
};

// The carrier of one upload's first error. Lives on the caller's stack; holds no allocation.
class ShaderErrorContext : public ShaderLimitReporter {
public:
    // Clears all texts and the error record. Without a core nothing is ever recorded or thrown.
    void Init(ShaderErrorCore* core, bool deferThrow);

    // Records an error and throws it unless deferred; without a core it does nothing.
    void Record(ShaderErrorKind kind, int32_t id, int32_t number = 0, const char* opcodeName = nullptr);
    // Throws the recorded error (nothing when there is no core or no error).
    void Raise() const;
    void RaiseId(int32_t id);
    void RaiseLimit(int32_t id, int32_t number2, int32_t number3, bool isVertex);
    void ReportShaderLimit(int error, int32_t limit, int32_t count, int32_t vertexProgram) override;

    // The texts of the recorded error's arguments.
    ShaderErrorArguments Arguments() const;

    ShaderErrorCore* core = nullptr;
    const char* programKind = nullptr;
    const char* operandText = nullptr;
    int32_t tokenNumber = 0;  // 1-based; 0 = no token checked yet
    bool deferThrow = false;
    ShaderErrorKind kind = kShaderErrorNone;
    int32_t id = 0;
    int32_t number = 0;
    const char* opcodeName = nullptr;
    int32_t number2 = 0, number3 = 0;
    bool isVertex = false;
};
