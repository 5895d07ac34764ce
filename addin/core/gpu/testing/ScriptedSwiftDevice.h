#pragma once
// A software renderer's device for tests: it keeps the token streams its shaders were made from,
// refuses the kinds it is told to, records the shaders set, and counts what is still alive.
#include <cstdint>
#include <vector>

#include "core/gpu/SwiftRenderDevice.h"

class ScriptedSwiftDevice final : public SwiftRenderDevice {
public:
    struct Shader final : public SwiftShaderObject {
        Shader(ScriptedSwiftDevice* d, const uint32_t* t, int64_t n);
        ~Shader() override;
        ScriptedSwiftDevice* device;
        std::vector<uint32_t> tokens;
    };
    // alive is cleared when the last reference goes.
    explicit ScriptedSwiftDevice(bool* alive) : m_alive(alive) { *alive = true; }
    ~ScriptedSwiftDevice() override;

    SwiftShaderObject* CreateVertexShader(const uint32_t* tokens, int64_t count) override;
    SwiftShaderObject* CreatePixelShader(const uint32_t* tokens, int64_t count) override;
    bool SetVertexShader(SwiftShaderObject* shader) override { return Set(&vertex, shader); }
    bool SetPixelShader(SwiftShaderObject* shader) override { return Set(&pixel, shader); }

    bool refuseVertex = false;
    bool refusePixel = false;
    bool refuseSet = false;
    int32_t liveShaders = 0;
    SwiftShaderObject* vertex = nullptr;
    SwiftShaderObject* pixel = nullptr;

private:
    bool Set(SwiftShaderObject** slot, SwiftShaderObject* shader);
    bool* m_alive;
};
