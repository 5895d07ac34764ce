#include "platform/generic/stage3dgl/ProgramOpenGL.h"

#include "core/ShaderCode/ShaderCode.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/ShaderBuilderD3D9.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

namespace {

constexpr int32_t kErrorProgramNotLinked = 3613;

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
        // Content that runs here must also fit the smallest Direct3D 9 shader models: each program is
        // built into their tokens and counted.
        ShaderBuilderD3D9 limits(profile == 0);
        PixasmSummary vertex = m_vertexSummary, fragment = m_fragmentSummary;
        if (!limits.BuildShader(0, vertexCode, vertexLength, vertex) ||
            !ShaderCodeStats::CheckLimits(limits.Stats(0), &errors, 1) ||
            !limits.BuildShader(1, fragmentCode, fragmentLength, fragment) ||
            !ShaderCodeStats::CheckLimits(limits.Stats(1), &errors, 0))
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
