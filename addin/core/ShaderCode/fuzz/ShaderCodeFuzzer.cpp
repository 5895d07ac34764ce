// Arbitrary tokens as a shader token stream: usage analysis, limit checks, constant insertion,
// the text buffer and the GLSL written from the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ShaderCode/ShaderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t version;
    std::memcpy(&version, data, 4);
    ShaderCode code(version, 0);
    for (size_t i = 4; i + 4 <= size; i += 4) {
        uint32_t token;
        std::memcpy(&token, data + i, 4);
        code.Append(token);
    }
    ShaderCodeStats stats;
    code.AnalyzeUsage(stats);
    ShaderText glsl;
    code.GenerateGLSL(glsl, (data[1] & 2) ? kShaderTextureRectangle : 0);
    uint8_t limit = data[0];
    stats.instructionLimitFragment = stats.instructionLimitVertex = stats.arithmeticLimit = limit;
    stats.textureLimit = stats.constantLimitFragment = stats.constantLimitVertex = limit;
    stats.temporaryLimit = stats.inputLimit = stats.dependentReadLimit = stats.reservedLimit = limit;
    ShaderCodeStats::CheckLimits(stats, nullptr, data[1] & 1);
    code.InsertConstant(data[2], 1, 2, 3, 4);
    code.End();
    code.AnalyzeUsage(stats);
    ShaderText text;
    text.Append(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
    return 0;
}
