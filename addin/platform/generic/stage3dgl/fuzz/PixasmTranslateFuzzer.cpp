#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Bitmap3D/Pixasm.h"
#include "platform/generic/stage3dgl/ShaderBuilderD3D9.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

// Any bytes as a program: what passes validation is rewritten with the masks of both targets and
// translated to GLSL as the kind it declares, as an upload does (no GL context is needed for the text),
// and built into Direct3D 9 tokens for both baseline profiles, whose counts are then checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShaderErrorContext errors;
    errors.Init(nullptr, false);
    if (!Pixasm::Validate(data, size, false, 4, errors, "program")) return 0;
    PixasmSummary summary;
    Pixasm::Summarize(data, size, summary);
    for (uint64_t options : {uint64_t(0x20001), uint64_t(0x9), uint64_t(0x40000009), uint64_t(0x07B34370),
                             uint64_t(0x1B31DD321B), uint64_t(0x1B39DD321B), uint64_t(0x87B34370)}) {
        PixasmSummary copy = summary;
        uint8_t* out = nullptr;
        size_t length = 0;
        if (Pixasm::Rewrite(data, size, options, out, length, copy, 0) && out) {
            ShaderErrorContext again;
            again.Init(nullptr, false);
            if (!Pixasm::Validate(out, length, true, 4, again, "rewritten")) std::abort();
        }
        std::free(out);
    }
    ShaderBuilderGLSL builder;
    builder.Attach(nullptr);
    PixasmSummary copy = summary;
    builder.Translate(data[6], data, size, copy, "Mesa", "llvmpipe", false, -1);
    (void)builder.Source(data[6]);
    for (const bool constrained : {true, false}) {
        ShaderBuilderD3D9 tokens(constrained);
        PixasmSummary built = summary;
        if (tokens.BuildShader(data[6], data, size, built))
            (void)ShaderCodeStats::CheckLimits(tokens.Stats(data[6]), nullptr, data[6] == 0);
    }
    return 0;
}
