#pragma once

#include <cstdint>

// One linked vertex and fragment shader pair of a back-end, with its uniform setters.
class Shaders {
public:
    virtual ~Shaders() = default;
    virtual bool SetValues1(const char* name, const float* values, int32_t count);
    virtual bool SetValues2(const char* name, const float* values, int32_t count);
    virtual bool SetValues3(const char* name, const float* values, int32_t count);
    virtual bool SetVec4Array(const char* name, const float* values, int32_t count) = 0;
    virtual bool HasUniform(const char* name) = 0;
    // Bytes red, green, blue, alpha as floats of byte / 255.
    virtual void SetColor(const char* name, const uint8_t* rgba);
    virtual bool SetMatrix3(const char* name, const float* values, int32_t count);
    virtual bool SetMatrix4(const char* name, const float* values, int32_t count);
    virtual bool SetFloat(const char* name, float x);
    virtual bool SetFloat2(const char* name, float x, float y);
    virtual bool SetFloat3(const char* name, float x, float y, float z);
    virtual bool Use() = 0;
    virtual bool Unuse() = 0;
    virtual bool IsCurrent() { return false; }
    virtual int32_t Reserved() { return 0; }
    // "fc27", "vc249": one process-wide buffer, overwritten by the next call (script thread only).
    virtual const char* ConstantRegisterName(bool isFragment, int32_t index);
    virtual void SetLocationCaching(bool) {}

protected:
    uintptr_t m_state = 0;
};
