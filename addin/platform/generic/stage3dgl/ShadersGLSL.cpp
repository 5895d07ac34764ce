#include "platform/generic/stage3dgl/ShadersGLSL.h"

#include <cstdio>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

GLuint Compile(GLenum type, const std::string& text) {
    if (text.empty()) return 0;
    const GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    const char* source = text.c_str();
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        PlayerTrace("GLSL compile failed: %s\n", log);
        ZORVEL_ASSERT_FAILED();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

ShadersGLSL::~ShadersGLSL() {
    if (m_program) {
        if (m_vertexShader) glDetachShader(m_program, m_vertexShader);
        if (m_fragmentShader) glDetachShader(m_program, m_fragmentShader);
    }
    if (m_vertexShader) glDeleteShader(m_vertexShader);
    if (m_fragmentShader) glDeleteShader(m_fragmentShader);
    if (m_program) glDeleteProgram(m_program);
}

bool ShadersGLSL::Link(const Binding* attributes, size_t count) {
    m_fragmentShader = Compile(GL_FRAGMENT_SHADER, m_fragmentSource);
    m_vertexShader = Compile(GL_VERTEX_SHADER, m_vertexSource);
    if (!m_fragmentShader && !m_vertexShader) return true;
    if (!m_fragmentShader || !m_vertexShader) ZORVEL_ASSERT_FAILED();
    m_program = glCreateProgram();
    if (!m_program) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (m_vertexShader) glAttachShader(m_program, m_vertexShader);
    if (m_fragmentShader) glAttachShader(m_program, m_fragmentShader);
    for (size_t i = 0; i < count; ++i)
        glBindAttribLocation(m_program, GLuint(attributes[i].number), attributes[i].name.c_str());
    glLinkProgram(m_program);
    GLint ok = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(m_program, sizeof log, nullptr, log);
        PlayerTrace("GLSL link failed: %s\n", log);
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    m_linked = true;
    return true;
}

GLint ShadersGLSL::Location(const char* name) {
    if (!name || !m_program) return -1;
    // Binary search by the name's address: names are constant strings.
    int32_t lo = 0, hi = m_cacheCount;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (m_cache[mid].name < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_cacheCount && m_cache[lo].name == name) return m_cache[lo].location;
    const GLint location = glGetUniformLocation(m_program, name);
    if (location >= 0 && !m_cacheDisabled) {
        if (m_cacheCount == kCacheEntries) {
            ZORVEL_ASSERT_FAILED();
        } else {
            std::memmove(&m_cache[lo + 1], &m_cache[lo], sizeof(CacheEntry) * size_t(m_cacheCount - lo));
            m_cache[lo] = {name, location};
            ++m_cacheCount;
        }
    }
    return location;
}

bool ShadersGLSL::SetValues1(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniform1fv(l, count, values);
    return true;
}

bool ShadersGLSL::SetValues2(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniform2fv(l, count, values);
    return true;
}

bool ShadersGLSL::SetValues3(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniform3fv(l, count, values);
    return true;
}

bool ShadersGLSL::SetVec4Array(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniform4fv(l, count, values);
    return true;
}

bool ShadersGLSL::HasUniform(const char* name) { return Location(name) >= 0; }

bool ShadersGLSL::SetMatrix3(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniformMatrix3fv(l, count, GL_FALSE, values);
    return true;
}

bool ShadersGLSL::SetMatrix4(const char* name, const float* values, int32_t count) {
    const GLint l = Location(name);
    if (l < 0 || !values) return false;
    glUniformMatrix4fv(l, count, GL_FALSE, values);
    return true;
}

bool ShadersGLSL::SetFloat(const char* name, float x) {
    const GLint l = Location(name);
    if (l < 0) return false;
    glUniform1f(l, x);
    return true;
}

bool ShadersGLSL::SetFloat2(const char* name, float x, float y) {
    const GLint l = Location(name);
    if (l < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    glUniform2f(l, x, y);
    return true;
}

bool ShadersGLSL::SetFloat3(const char* name, float x, float y, float z) {
    const GLint l = Location(name);
    if (l < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    glUniform3f(l, x, y, z);
    return true;
}

bool ShadersGLSL::SetInt(const char* name, int32_t value) {
    const GLint l = Location(name);
    if (l < 0) return false;
    glUniform1i(l, value);
    return true;
}

bool ShadersGLSL::Use() {
    glUseProgram(m_program);
    return true;
}

bool ShadersGLSL::Unuse() {
    glUseProgram(0);
    return true;
}

bool ShadersGLSL::IsCurrent() {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (GLuint(current) != m_program) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    return true;
}

void ShadersGLSL::BuildLocationTable() {
    Locations& t = m_locations;
    t.arrayLocation = m_program ? glGetUniformLocation(m_program, "vcarrr") : -1;
    char name[24];
    for (int i = 0; i < kFragmentConstants; ++i) {
        std::snprintf(name, sizeof name, "fc%d", i);
        t.fragmentLocations[i] = m_program ? glGetUniformLocation(m_program, name) : -1;
        if (t.fragmentLocations[i] >= 0) t.highestFragmentConstant = i;
    }
    for (int i = 0; i < kVertexConstants; ++i) {
        if (t.arrayLocation != -1)
            std::snprintf(name, sizeof name, "vcarrr[%d]", i);
        else
            std::snprintf(name, sizeof name, "vc%d", i);
        t.vertexLocations[i] = m_program ? glGetUniformLocation(m_program, name) : -1;
        if (t.vertexLocations[i] >= 0) t.highestVertexConstant = i;
    }
    if (t.arrayLocation != -1 && t.highestVertexConstant != kVertexConstants - 1) ZORVEL_ASSERT_FAILED();
    t.yflipLocation = m_program ? glGetUniformLocation(m_program, "yflip") : -1;
}
