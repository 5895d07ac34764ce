#include "core/gpu/ShadersSwift.h"

#include "core/gpu/SwiftRenderDevice.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kVertexKind = 0;
constexpr int32_t kFragmentKind = 1;

void Drop(SwiftShaderObject*& shader) {
    if (shader != nullptr) shader->Release();
    shader = nullptr;
}

}  // namespace

ShadersSwift::ShadersSwift(SwiftRenderDevice* device, GPUResourceList* owner) : GPUResource(owner), m_device(device) {}

ShadersSwift::~ShadersSwift() {
    Release();
    if (m_device != nullptr) m_device->Release();
}

void ShadersSwift::SetCode(int32_t kind, std::unique_ptr<ShaderCode> code) {
    if (kind == kVertexKind)
        m_vertexCode = std::move(code);
    else if (kind == kFragmentKind)
        m_fragmentCode = std::move(code);
    else
        ZORVEL_ASSERT_FAILED();
}

const ShaderCode* ShadersSwift::Code(int32_t kind) const {
    if (kind == kVertexKind) return m_vertexCode.get();
    if (kind == kFragmentKind) return m_fragmentCode.get();
    return nullptr;
}

bool ShadersSwift::CreateShaders() {
    if (m_vertexCode == nullptr || m_fragmentCode == nullptr || m_device == nullptr) ZORVEL_ASSERT_FAILED();
    // Shaders of earlier streams are not kept beside new ones.
    Release();
    if (m_device == nullptr) return false;
    if (m_vertexCode != nullptr) {
        m_vertexShader = m_device->CreateVertexShader(m_vertexCode->Tokens(), m_vertexCode->Count());
        if (m_vertexShader == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
    }
    if (m_fragmentCode != nullptr) {
        m_pixelShader = m_device->CreatePixelShader(m_fragmentCode->Tokens(), m_fragmentCode->Count());
        if (m_pixelShader == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
    }
    return m_vertexShader != nullptr && m_pixelShader != nullptr;
}

bool ShadersSwift::Use() {
    if (m_device == nullptr) return false;
    if (!m_device->SetVertexShader(m_vertexShader) || !m_device->SetPixelShader(m_pixelShader)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return true;
}

bool ShadersSwift::Unuse() {
    if (m_device != nullptr) {
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
    }
    return true;
}

void ShadersSwift::Release() {
    Drop(m_vertexShader);
    Drop(m_pixelShader);
}

bool ShadersSwift::RestoreGL() { return m_vertexCode == nullptr || m_fragmentCode == nullptr || CreateShaders(); }
