#pragma once

#include <string>
#include <vector>

#include "core/Bitmap3D/Pixasm.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"

// Stands in for the script host: keeps every error it is asked to throw, with its argument texts.
class RecordingCore : public ShaderErrorCore {
public:
    struct Thrown {
        int32_t id;
        std::vector<std::string> args;
    };
    void ThrowShaderError(const ShaderErrorContext& error) override {
        ShaderErrorArguments a = error.Arguments();
        thrown.push_back({error.id, std::vector<std::string>(a.text, a.text + a.count)});
    }
    std::vector<Thrown> thrown;
};

inline bool ValidateText(const std::string& text, int level, ShaderErrorContext& errors, bool internal = false) {
    std::vector<uint8_t> program = AssemblePixasm(text);
    const char* kind = program[6] == kPixasmVertexProgram ? "vertex" : "fragment";
    return Pixasm::Validate(program.data(), program.size(), internal, level, errors, kind);
}

inline PixasmSummary SummaryOf(const std::string& text) {
    std::vector<uint8_t> program = AssemblePixasm(text);
    PixasmSummary summary;
    Pixasm::Summarize(program.data(), program.size(), summary);
    return summary;
}
