#include "core/gpu/Shaders.h"

#include <cstdio>

#include "core/gpu/ShaderBuilder.h"
#include "platform/PlayerTrace.h"

namespace {
char g_constantName[8];
bool g_lastConstantFragment = false;
int32_t g_lastConstantIndex = 0;
}  // namespace

void ShaderBuilder::Attach(Context3D*) { ZORVEL_ASSERT_FAILED(); }

bool ShaderBuilder::BuildShader(int32_t, const uint8_t*, size_t, PixasmSummary&) {
    ZORVEL_ASSERT_FAILED();
    return false;
}

bool ShaderBuilder::SetShaderCode(int32_t, const void*) {
    ZORVEL_ASSERT_FAILED();
    return false;
}

bool ShaderBuilder::AppendDeclaration(int32_t, const char*) {
    ZORVEL_ASSERT_FAILED();
    return false;
}

bool ShaderBuilder::AppendBody(int32_t, const char*) {
    ZORVEL_ASSERT_FAILED();
    return false;
}

bool Shaders::SetValues1(const char* name, const float* values, int32_t count) {
    if (count != 1) ZORVEL_ASSERT_FAILED();
    return values && SetFloat(name, values[0]);
}

bool Shaders::SetValues2(const char* name, const float* values, int32_t count) {
    if (count != 2) ZORVEL_ASSERT_FAILED();
    return values && SetFloat2(name, values[0], values[1]);
}

bool Shaders::SetValues3(const char* name, const float* values, int32_t count) {
    if (count != 3) ZORVEL_ASSERT_FAILED();
    return values && SetFloat3(name, values[0], values[1], values[2]);
}

void Shaders::SetColor(const char* name, const uint8_t* rgba) {
    if (!name || !rgba) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const float v[4] = {rgba[0] * 0.003921569f, rgba[1] * 0.003921569f, rgba[2] * 0.003921569f, rgba[3] * 0.003921569f};
    SetVec4Array(name, v, 1);
}

bool Shaders::SetMatrix3(const char* name, const float* values, int32_t count) {
    if (!name || !values || count != 1) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return SetVec4Array(name, values, 3);
}

bool Shaders::SetMatrix4(const char* name, const float* values, int32_t count) {
    if (!name || !values || count <= 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return SetVec4Array(name, values, count * 4);
}

bool Shaders::SetFloat(const char* name, float x) {
    if (!name) ZORVEL_ASSERT_FAILED();
    const float v[4] = {x, 0, 0, 0};
    return SetVec4Array(name, v, 1);
}

bool Shaders::SetFloat2(const char* name, float x, float y) {
    if (!name) ZORVEL_ASSERT_FAILED();
    const float v[4] = {x, y, 0, 0};
    return SetVec4Array(name, v, 1);
}

bool Shaders::SetFloat3(const char* name, float x, float y, float z) {
    if (!name) ZORVEL_ASSERT_FAILED();
    const float v[4] = {x, y, z, 0};
    return SetVec4Array(name, v, 1);
}

const char* Shaders::ConstantRegisterName(bool isFragment, int32_t index) {
    std::snprintf(g_constantName, sizeof g_constantName, "%cc%d", isFragment ? 'f' : 'v', index);
    g_lastConstantFragment = isFragment;
    g_lastConstantIndex = index;
    return g_constantName;
}
