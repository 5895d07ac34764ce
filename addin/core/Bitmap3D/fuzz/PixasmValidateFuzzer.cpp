#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/Bitmap3D/Pixasm.h"

namespace {

class DeferringCore : public ShaderErrorCore {
public:
    void ThrowShaderError(const ShaderErrorContext& error) override { (void)error.Arguments(); }
};

}  // namespace

// Any bytes as a program at every level, as content and as an internal program; what passes is summarized,
// and two summaries are linked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DeferringCore core;
    PixasmSummary summaries[2] = {};
    int summarized = 0;
    for (int level = 0; level <= 4; ++level) {
        for (bool internal : {false, true}) {
            ShaderErrorContext errors;
            errors.Init(&core, false);
            if (Pixasm::Validate(data, size, internal, level, errors, "fragment") && internal && level == 4)
                Pixasm::Summarize(data, size, summaries[summarized++ & 1]);
        }
    }
    ShaderErrorContext errors;
    errors.Init(&core, true);
    Pixasm::CheckLink(summaries[0], summaries[1], errors);
    errors.Raise();
    return 0;
}
