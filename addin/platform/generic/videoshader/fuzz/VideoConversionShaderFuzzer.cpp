// Frame conversion programs built from records of the input, each completed as the plane surfaces
// complete theirs, translated to GLSL and counted against limits from the input. Any format,
// channel word, coordinate set, version token and first free constant must give a well-formed
// stream and text; a limit that is passed must be reported, and only then.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "core/ShaderCode/ShaderCode.h"
#include "core/videocodec/StageVideoSurface.h"
#include "platform/generic/videoshader/VideoConversionShader.h"

namespace {

// Record: format (int32), channels (uint32), flags, first free constant, limit.
constexpr size_t kRecord = 11;
constexpr uint8_t kRectangleCoords = 1, kUseT1 = 2, kCompositor = 4, kHasAlpha = 8, kRectangleTarget = 16,
                  kOwnFirstConstant = 32;
constexpr uint32_t kTexture2D = 0x0DE1;

struct Reporter final : ShaderLimitReporter {
    int calls = 0;
    int error = 0;
    void ReportShaderLimit(int e, int32_t, int32_t, int32_t) override {
        ++calls;
        error = e;
    }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Run(const uint8_t* r) {
    const auto format = static_cast<int32_t>(Word(r));
    const uint32_t channels = Word(r + 4);
    const uint8_t flags = r[8];
    const int32_t firstConstant = (flags & kOwnFirstConstant) ? r[9] : kVideoShaderFirstConstant;
    ShaderCode code((flags & kCompositor) ? kVideoShaderCompositorVersion : kVideoShaderFlipChainVersion,
                    firstConstant);
    StageVideoSurface::BuildSurfaceShader(
        (flags & kHasAlpha) != 0,
        [&](ShaderCode& c) {
            BuildVideoConversionShader(&c, format, (flags & kRectangleCoords) != 0, channels, (flags & kUseT1) != 0);
            c.SetNextConstant(std::max(c.NextConstant(), kVideoShaderFirstConstant + 1));
            return 0u;
        },
        &code);
    Check(code.Ended() && code.Count() >= 3 && code.Count() <= code.Capacity());
    Check(code.Tokens()[code.Count() - 1] == kShaderTokenEnd);

    ShaderText glsl;
    code.GenerateGLSL(glsl, (flags & kRectangleTarget) ? kShaderTextureRectangle : kTexture2D);
    Check(glsl.Length() > 0 && glsl.Length() < glsl.Capacity() && glsl.Data()[glsl.Length()] == '\0');
    Check(std::strlen(glsl.Data()) == static_cast<size_t>(glsl.Length()));
    Check(std::strstr(glsl.Data(), "gl_FragColor") != nullptr);
    // Each constant is declared once: a definition sharing a register with a uniform or with
    // another definition does not compile.
    std::set<std::string> constants;
    for (const char* line = glsl.Data(); *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        const std::string text(line, end);
        for (const char* kind : {"const  vec4 ", "uniform  vec4 "}) {
            if (text.rfind(kind, 0) != 0) continue;
            const std::string rest = text.substr(std::strlen(kind));
            Check(constants.insert(rest.substr(0, rest.find_first_of(" ;"))).second);
        }
        line = *end == '\0' ? end : end + 1;
    }

    ShaderCodeStats stats;
    code.AnalyzeUsage(stats);
    const int32_t limit = r[10];
    stats.instructionLimitFragment = stats.instructionLimitVertex = stats.arithmeticLimit = limit;
    stats.textureLimit = stats.constantLimitFragment = stats.constantLimitVertex = limit;
    stats.temporaryLimit = stats.inputLimit = stats.dependentReadLimit = stats.reservedLimit = limit;
    Reporter reporter;
    const bool fits = ShaderCodeStats::CheckLimits(stats, &reporter, 0);
    Check(fits ? reporter.calls == 0
               : reporter.calls == 1 && reporter.error >= kShaderLimitInstructions &&
                     reporter.error <= kShaderLimitDependentReads);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + kRecord <= size; at += kRecord) Run(data + at);
    return 0;
}
