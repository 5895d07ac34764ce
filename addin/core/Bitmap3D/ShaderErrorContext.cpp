#include "core/Bitmap3D/ShaderErrorContext.h"

#include <cstdio>

void ShaderErrorContext::Init(ShaderErrorCore* errorCore, bool defer) {
    *this = ShaderErrorContext();
    core = errorCore;
    deferThrow = defer;
}

void ShaderErrorContext::Record(ShaderErrorKind errorKind, int32_t errorId, int32_t errorNumber, const char* opcode) {
    if (!core) return;
    kind = errorKind;
    id = errorId;
    number = errorNumber;
    opcodeName = opcode;
    if (!deferThrow) Raise();
}

void ShaderErrorContext::Raise() const {
    if (core && kind != kShaderErrorNone) core->ThrowShaderError(*this);
}

void ShaderErrorContext::RaiseId(int32_t errorId) { Record(kShaderErrorPlain, errorId); }

void ShaderErrorContext::RaiseLimit(int32_t errorId, int32_t n2, int32_t n3, bool vertex) {
    if (!core) return;
    number2 = n2;
    number3 = n3;
    isVertex = vertex;
    Record(kShaderErrorLimit, errorId);
}

void ShaderErrorContext::ReportShaderLimit(int error, int32_t limit, int32_t count, int32_t vertexProgram) {
    RaiseLimit(error, count, limit, vertexProgram != 0);
}

namespace {

void Put(ShaderErrorArguments& args, const char* text) {
    std::snprintf(args.text[args.count++], sizeof args.text[0], "%s", text ? text : "");
}

void PutNumber(ShaderErrorArguments& args, int32_t value) {
    std::snprintf(args.text[args.count++], sizeof args.text[0], "%d", value);
}

void PutToken(ShaderErrorArguments& args, int32_t token) {
    if (token > 0)
        PutNumber(args, token);
    else
        Put(args, "");
}

}  // namespace

ShaderErrorArguments ShaderErrorContext::Arguments() const {
    ShaderErrorArguments args;
    switch (kind) {
    case kShaderErrorToken:
        Put(args, programKind);
        PutToken(args, tokenNumber);
        break;
    case kShaderErrorNumber:
        Put(args, programKind);
        PutNumber(args, number);
        PutToken(args, tokenNumber);
        break;
    case kShaderErrorOpcode:
        Put(args, programKind);
        Put(args, opcodeName);
        PutToken(args, tokenNumber);
        break;
    case kShaderErrorVarying: PutNumber(args, number); break;
    case kShaderErrorOperand:
        Put(args, programKind);
        Put(args, operandText);
        PutToken(args, tokenNumber);
        PutNumber(args, number);
        break;
    case kShaderErrorLimit:
        Put(args, isVertex ? "vertex" : "fragment");
        PutNumber(args, number2);
        PutNumber(args, number3);
        break;
    case kShaderErrorNone:
    case kShaderErrorPlain: break;
    }
    return args;
}
