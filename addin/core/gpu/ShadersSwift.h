#pragma once

#include <cstdint>
#include <memory>

#include "core/GPUResource.h"
#include "core/ShaderCode/ShaderCode.h"
#include "core/gpu/Shaders.h"

class SwiftRenderDevice;
class SwiftShaderObject;

// The software renderer's shader pair: the two Direct3D 9 token streams a builder stored, and the
// renderer's vertex and pixel shaders made from them. Constants never go through the pair (the
// back-end loads the renderer's registers itself), so every uniform setter succeeds without
// effect. Registered in its owner's resource list: releasing the list's objects drops the
// renderer's shaders, restoring makes them again from the kept streams. Made and used under the
// back-end's context lock.
class ShadersSwift final : public Shaders, public GPUResource {
public:
    // Adopts one reference on device (none: a pair that makes no shaders); owner may be none.
    ShadersSwift(SwiftRenderDevice* device, GPUResourceList* owner);
    ~ShadersSwift() override;

    // Kind 0 the vertex stream, 1 the fragment stream; a stream already there is freed.
    void SetCode(int32_t kind, std::unique_ptr<ShaderCode> code);
    const ShaderCode* Code(int32_t kind) const;
    bool HasCode(int32_t kind) const { return Code(kind) != nullptr; }

    // The renderer makes the vertex shader, then the pixel shader; false when a part is missing
    // or the renderer refuses a stream (a refused vertex stream leaves the pixel shader unmade).
    bool CreateShaders();
    SwiftShaderObject* VertexShader() const { return m_vertexShader; }
    SwiftShaderObject* PixelShader() const { return m_pixelShader; }

    bool SetVec4Array(const char*, const float*, int32_t) override { return true; }
    bool HasUniform(const char*) override { return true; }
    // The device draws with this pair from now on; false when it refuses either shader.
    bool Use() override;
    // The device draws with no shaders.
    bool Unuse() override;

    // Drops the renderer's shaders (nothing when there are none); the streams stay.
    void Release();

    void ReleaseGL() override { Release(); }
    bool RestoreGL() override;

private:
    std::unique_ptr<ShaderCode> m_fragmentCode;
    std::unique_ptr<ShaderCode> m_vertexCode;
    SwiftShaderObject* m_vertexShader = nullptr;
    SwiftShaderObject* m_pixelShader = nullptr;
    SwiftRenderDevice* m_device;
};
