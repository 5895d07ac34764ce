#pragma once

#include <cstdint>
#include <string>

#include "core/gpu/Shaders.h"
#include "platform/generic/stage3dgl/GLHeaders.h"

class ShaderBuilderGLSL;

// A linked GLSL program with its uniform setters, the location table of a translated Pixasm pair and the
// caches of the constants the draws last sent. Every GL call runs under the back-end's GPU lock.
class ShadersGLSL : public Shaders {
public:
    static constexpr int kFragmentConstants = 200, kVertexConstants = 250, kCacheEntries = 64;
    ShadersGLSL() = default;
    ~ShadersGLSL() override;
    ShadersGLSL(const ShadersGLSL&) = delete;
    ShadersGLSL& operator=(const ShadersGLSL&) = delete;

    bool SetValues1(const char* name, const float* values, int32_t count) override;
    bool SetValues2(const char* name, const float* values, int32_t count) override;
    bool SetValues3(const char* name, const float* values, int32_t count) override;
    bool SetVec4Array(const char* name, const float* values, int32_t count) override;
    bool HasUniform(const char* name) override;
    bool SetMatrix3(const char* name, const float* values, int32_t count) override;
    bool SetMatrix4(const char* name, const float* values, int32_t count) override;
    bool SetFloat(const char* name, float x) override;
    bool SetFloat2(const char* name, float x, float y) override;
    bool SetFloat3(const char* name, float x, float y, float z) override;
    bool Use() override;
    bool Unuse() override;
    bool IsCurrent() override;
    void SetLocationCaching(bool enabled) override { m_cacheDisabled = !enabled; }
    bool SetInt(const char* name, int32_t value);
    struct Binding {
        int32_t number;
        std::string name;
    };
    // Compiles both texts and links them with the attribute bindings; false when linking failed.
    bool Link(const Binding* attributes, size_t count);

    GLuint Program() const { return m_program; }
    bool Linked() const { return m_linked; }
    const std::string& VertexSource() const { return m_vertexSource; }
    const std::string& FragmentSource() const { return m_fragmentSource; }

    // The uniform location table of a translated pair.
    struct Locations {
        GLint arrayLocation = -1;
        int32_t highestFragmentConstant = -1;
        GLint fragmentLocations[kFragmentConstants];
        int32_t highestVertexConstant = -1;
        GLint vertexLocations[kVertexConstants];
        GLint yflipLocation = -1;
    };
    const Locations* Table() const { return m_translated ? &m_locations : nullptr; }
    // What the draws last sent (GL starts uniforms at zero).
    float m_vertexCache[kVertexConstants][4] = {};
    float m_fragmentCache[kFragmentConstants][4] = {};
    float m_yflipCache = 0.0f;

private:
    friend class ShaderBuilderGLSL;
    GLint Location(const char* name);
    void BuildLocationTable();

    GLuint m_program = 0, m_vertexShader = 0, m_fragmentShader = 0;
    std::string m_vertexSource, m_fragmentSource;
    struct CacheEntry {
        const char* name;
        GLint location;
    };
    CacheEntry m_cache[kCacheEntries] = {};
    int32_t m_cacheCount = 0;
    bool m_cacheDisabled = false;
    bool m_translated = false;
    bool m_linked = false;
    Locations m_locations;
};
