#pragma once

#include <memory>

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/ShadersGLSL.h"

class Context3DOpenGL;

// A Pixasm program pair validated by the core and run as a linked GLSL program.
class ProgramOpenGL : public Context3DProgram {
public:
    explicit ProgramOpenGL(Context3DOpenGL* context);
    ~ProgramOpenGL() override;
    void DetachFromContext() override;
    bool IsValid() const override { return m_glsl != nullptr; }
    bool Upload(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode, size_t fragmentLength,
                Context3DToplevel* toplevel, ShaderErrorContext& errors) override;
    ShadersGLSL* GLSL() const { return m_glsl.get(); }

private:
    Context3DOpenGL* GL() const;
    void ReleaseProgram();
    std::unique_ptr<ShadersGLSL> m_glsl;
};
