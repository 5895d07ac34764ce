#pragma once

#include <atomic>
#include <cstdint>

// An object of the software renderer, counted: whoever keeps one holds a reference, and the
// last reference given back deletes it.
class SwiftCounted {
public:
    SwiftCounted() = default;
    SwiftCounted(const SwiftCounted&) = delete;
    SwiftCounted& operator=(const SwiftCounted&) = delete;
    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release();

protected:
    virtual ~SwiftCounted() = default;

private:
    std::atomic<int32_t> m_references{1};
};

// A shader object of the software renderer.
class SwiftShaderObject : public SwiftCounted {};

// The software renderer's device as the software back-end drives it, in the Direct3D 9 manner:
// shaders are made from Direct3D 9 token streams, and the device draws with the pair last set.
class SwiftRenderDevice : public SwiftCounted {
public:
    // A new shader (one reference, the caller's) from `count` tokens, the version token first and
    // the end token last; none when the renderer refuses the stream.
    virtual SwiftShaderObject* CreateVertexShader(const uint32_t* tokens, int64_t count) = 0;
    virtual SwiftShaderObject* CreatePixelShader(const uint32_t* tokens, int64_t count) = 0;
    // The shader later draws run (none: no shader of that kind); false when it is refused. The
    // device keeps its own reference on a shader it is given.
    virtual bool SetVertexShader(SwiftShaderObject* shader) = 0;
    virtual bool SetPixelShader(SwiftShaderObject* shader) = 0;
};
