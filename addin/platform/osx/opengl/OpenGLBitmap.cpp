#include "platform/osx/opengl/OpenGLBitmap.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include "platform/PlayerTrace.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"

OpenGLBitmap::OpenGLBitmap(OpenGLBitBufferBase* compositor, int32_t stage3DIndex, bool /*flag*/)
    : OpenGLContext(compositor), m_compositor(compositor) {
    if (stage3DIndex == kNoStage3D) return;
    if (stage3DIndex < 0 || stage3DIndex >= OpenGLBitBufferBase::kMaxStage3DPlanes) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_stage3DIndex = stage3DIndex;
    if (m_compositor != nullptr) m_compositor->SetStage3DPlane(stage3DIndex, this);
}

OpenGLBitmap::~OpenGLBitmap() {
    if (m_compositor != nullptr && m_stage3DIndex != kNoStage3D) m_compositor->ClearStage3DPlane(m_stage3DIndex, this);
    if (m_localTexture != 0) PlayerTrace("local texture must be released before destruction, use Detach()\n");
    m_compositor = nullptr;
}

OpenGLContext* OpenGLBitmap::Context() const {
    return m_compositor != nullptr ? m_compositor->GetOpenGLContext() : nullptr;
}

bool OpenGLBitmap::Lock() { return Context() != nullptr && Context()->Lock(); }

void OpenGLBitmap::Unlock() {
    if (Context() != nullptr) Context()->Unlock();
}

bool OpenGLBitmap::MakeCurrent() { return Context() != nullptr && Context()->MakeCurrent(); }

bool OpenGLBitmap::BeginCurrent(bool makeCurrent) {
    return Context() != nullptr && Context()->BeginCurrent(makeCurrent);
}

void OpenGLBitmap::EndCurrent() {
    if (Context() != nullptr) Context()->EndCurrent();
}

uint32_t OpenGLBitmap::GetTextureTarget() { return Context() != nullptr ? Context()->GetTextureTarget() : 0; }

bool OpenGLBitmap::HasExtension(const char* name) { return Context() != nullptr && Context()->HasExtension(name); }

GPULock* OpenGLBitmap::GetGPULock() { return Context() != nullptr ? Context()->GetGPULock() : nullptr; }

void* NSOpenGLBitmapLookup::Lookup(const char* name) {
    if (name == nullptr) return nullptr;
    if (void* address = dlsym(RTLD_DEFAULT, name)) return address;
    // Extension entry points live in the vendor's library, reached through EGL; a name it does
    // not know may still get an address, so only names starting "gl" are asked.
    if (name[0] != 'g' || name[1] != 'l') return nullptr;
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
