#include "core/gpu/testing/ScriptedSwiftDevice.h"

ScriptedSwiftDevice::Shader::Shader(ScriptedSwiftDevice* d, const uint32_t* t, int64_t n)
    : device(d), tokens(t, t + n) {
    ++d->liveShaders;
}

ScriptedSwiftDevice::Shader::~Shader() { --device->liveShaders; }

ScriptedSwiftDevice::~ScriptedSwiftDevice() {
    Set(&vertex, nullptr);
    Set(&pixel, nullptr);
    *m_alive = false;
}

SwiftShaderObject* ScriptedSwiftDevice::CreateVertexShader(const uint32_t* tokens, int64_t count) {
    return refuseVertex ? nullptr : new Shader(this, tokens, count);
}

SwiftShaderObject* ScriptedSwiftDevice::CreatePixelShader(const uint32_t* tokens, int64_t count) {
    return refusePixel ? nullptr : new Shader(this, tokens, count);
}

bool ScriptedSwiftDevice::Set(SwiftShaderObject** slot, SwiftShaderObject* shader) {
    if (refuseSet && shader != nullptr) return false;
    if (shader != nullptr) shader->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = shader;
    return true;
}
