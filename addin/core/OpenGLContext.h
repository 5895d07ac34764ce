#pragma once

#include <cstdint>

class GPULock;

// The window's GL context as its users see it: the platform context lock, the make-current
// nesting and the GPU lock of the back-end that owns it. The compositor embeds one whose answers
// are its own; each Stage3D surface embeds its own.
class OpenGLContext {
public:
    explicit OpenGLContext(void* owner = nullptr) : m_owner(owner) {}
    virtual ~OpenGLContext() = default;
    OpenGLContext(const OpenGLContext&) = delete;
    OpenGLContext& operator=(const OpenGLContext&) = delete;

    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool MakeCurrent() { return true; }
    virtual bool BeginCurrent(bool makeCurrent) = 0;
    virtual void EndCurrent() = 0;
    // GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE_ARB.
    virtual uint32_t GetTextureTarget() = 0;
    virtual int32_t Reserved1() { return 0; }
    // The current context's extension string holds name as a whole word.
    virtual bool HasExtension(const char* name) = 0;
    // A GL entry point by name; none here (a context that can look names up answers them).
    virtual void* GetProcAddress(const char* /*name*/) { return nullptr; }
    virtual GPULock* GetGPULock() = 0;
    void* GetOwner() const { return m_owner; }

    // name occurs in extensions followed by a blank or the end; false for either null.
    static bool ExtensionListHas(const char* extensions, const char* name);

private:
    void* m_owner;
};

// The context lock, the GPU lock and the current context of one client, taken in that order by
// LockGPUWithFriend and given back in reverse by the scope's end. GL work goes on only when
// neither failed nor lockFailed is set; stateChanged says the client must set its GL state up.
class GPULockScope {
public:
    GPULockScope() = default;
    ~GPULockScope();
    GPULockScope(const GPULockScope&) = delete;
    GPULockScope& operator=(const GPULockScope&) = delete;

    bool Usable() const { return context != nullptr && !failed && !lockFailed; }

    OpenGLContext* context = nullptr;
    bool failed = true;
    bool lockFailed = true;
    GPULock* lock = nullptr;
    bool stateChanged = false;
};

void LockGPUWithFriend(GPULockScope* scope, OpenGLContext* context, int32_t kind, const void* client,
                       int32_t expectedKind, const void* expectedClient, bool forceChanged);
