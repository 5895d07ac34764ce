#include "platform/generic/stage3dgl/ProgramOpenGL.h"

#include "core/ShaderCode/ShaderCode.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

namespace {

constexpr int32_t kErrorProgramNotLinked = 3613;

// The smallest shader models' resource counts, estimated from the Pixasm program itself until a
// Direct3D 9 shader builder counts its own tokens: one slot per instruction (a matrix one per row).
ShaderCodeStats EstimateStats(const uint8_t* program, size_t length, const PixasmSummary& summary, bool constrained) {
    ShaderCodeStats s{};
    const size_t tokens = (length - kPixasmHeaderSize) / kPixasmTokenSize;
    for (size_t k = 0; k < tokens; ++k) {
        const uint8_t* p = program + kPixasmHeaderSize + k * kPixasmTokenSize;
        const uint32_t op = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        const int32_t slots = op == kPixasmM44 ? 4 : (op == kPixasmM33 || op == kPixasmM43) ? 3 : 1;
        s.instructionSlots += slots;
        if (op == kPixasmTex)
            s.textureSlots += 1;
        else
            s.arithmeticSlots += slots;
    }
    for (int i = 0; i < kPixasmMaxConstants; ++i)
        if (summary.constantMask[i]) s.constantRegisters = i + 1;
    for (uint8_t m : summary.temporaryMask) s.temporaryRegisters += m != 0;
    if (summary.shaderType == kPixasmVertexProgram) {
        for (uint8_t m : summary.attributeMask) s.inputRegisters += m != 0;
    } else {
        for (uint8_t m : summary.varyingMask) s.inputRegisters += m != 0;
    }
    s.instructionLimitFragment = constrained ? 96 : 2048;
    s.instructionLimitVertex = constrained ? 256 : 2048;
    s.arithmeticLimit = constrained ? 64 : 2048;
    s.textureLimit = constrained ? 32 : 2048;
    s.constantLimitFragment = constrained ? 32 : 1024;
    s.constantLimitVertex = constrained ? 256 : 1024;
    s.temporaryLimit = 12;
    s.inputLimit = constrained ? 8 : 16;
    s.dependentReadLimit = constrained ? 4 : 2048;
    s.reservedLimit = 8;
    return s;
}

}  // namespace

ProgramOpenGL::ProgramOpenGL(Context3DOpenGL* context) : Context3DProgram(context) {}

ProgramOpenGL::~ProgramOpenGL() {
    ReleaseAccounting();
    ReleaseProgram();
}

Context3DOpenGL* ProgramOpenGL::GL() const { return static_cast<Context3DOpenGL*>(m_owner); }

void ProgramOpenGL::DetachFromContext() {
    ReleaseAccounting();
    ReleaseProgram();
    Context3DProgram::DetachFromContext();
}

void ProgramOpenGL::ReleaseProgram() {
    if (m_glsl && GL()) {
        Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
        if (lock.Ok()) {
            GL()->GLContext()->PrepareObjectDeletion();
            m_glsl.reset();
            GL()->Shadow().program = 0;
        }
    }
    // Without the lock the GL objects cannot be deleted; they go with the GL context.
    (void)m_glsl.release();
}

bool ProgramOpenGL::Upload(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode,
                           size_t fragmentLength, Context3DToplevel* toplevel, ShaderErrorContext& errors) {
    ReleaseProgram();
    Context3DOpenGL* context = GL();
    if (!context) return false;
    Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
    if (!lock.Ok()) return false;
    context->Shadow().program = 0;
    if (!ValidateAndSummarize(fragmentCode, fragmentLength, vertexCode, vertexLength, context->GetProgramLimitsIndex(),
                              errors))
        return false;
    const int32_t profile = context->Profile();
    if (profile == 0 || profile == 1) {
        // Content that runs here must also fit the smallest shader models of the software back-end.
        if (!ShaderCodeStats::CheckLimits(EstimateStats(vertexCode, vertexLength, m_vertexSummary, profile == 0),
                                          &errors, 1) ||
            !ShaderCodeStats::CheckLimits(EstimateStats(fragmentCode, fragmentLength, m_fragmentSummary, profile == 0),
                                          &errors, 0))
            return false;
    }
    ShaderBuilderGLSL builder;
    builder.Attach(context);
    PixasmSummary vertex = m_vertexSummary, fragment = m_fragmentSummary;
    const bool extraFlag = (context->GetCompressedFormatSupport() & 0x20) != 0;
    const int32_t hint = context->GLContext()->GetShaderHint();
    bool translated = builder.Translate(0, vertexCode, vertexLength, vertex, context->Vendor().c_str(),
                                        context->Renderer().c_str(), extraFlag, hint) &&
                      builder.Translate(1, fragmentCode, fragmentLength, fragment, context->Vendor().c_str(),
                                        context->Renderer().c_str(), extraFlag, hint);
    if (translated) {
        auto* shaders = static_cast<ShadersGLSL*>(builder.TakeShaders());
        // A pair that did not link is no program: the draw would run without one.
        if (shaders && shaders->Program() != 0 && shaders->Linked())
            m_glsl.reset(shaders);
        else
            delete shaders;
    }
    if (!m_glsl) {
        if (toplevel || errors.core) errors.RaiseId(kErrorProgramNotLinked);
        return false;
    }
    return true;
}
