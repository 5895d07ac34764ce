#include "platform/generic/stage3dgl/Stage3DGLContext.h"

#include <cstring>

#include "core/Bitmap3D/Context3D.h"
#include "core/PlayerHost/Canvas.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/RenderSurfaceOpenGL.h"

Stage3DGLContext::LockResult Stage3DGLContext::Lock(int32_t ownerKind, const void* owner, int32_t friendKind,
                                                    const void* friendOwner, bool force) {
    LockResult r;
    m_mutex.lock();
    // A nested lock is as current as the outermost one made the context.
    if (m_depth++ == 0) m_madeCurrent = MakeCurrent();
    r.notCurrent = !m_madeCurrent;
    const int32_t previousKind = m_ownerKind;
    const void* previousOwner = m_owner;
    if (ownerKind != kGPUOwnerNone) {
        const bool friendHolds =
            friendKind != kGPULockUnconditional && m_ownerKind == friendKind && m_owner == friendOwner;
        if (!friendHolds) {
            m_ownerKind = ownerKind;
            m_owner = owner;
        }
    }
    r.ownerChanged = previousKind != ownerKind || previousOwner != owner || force;
    r.failed = r.notCurrent;
    return r;
}

void Stage3DGLContext::Unlock(const LockResult& result) {
    // Giving up currency at the outermost unlock lets another thread take the context next.
    (void)result;
    if (--m_depth == 0 && m_madeCurrent) {
        ReleaseCurrent();
        m_madeCurrent = false;
    }
    m_mutex.unlock();
}

bool Stage3DGLContext::HasExtension(const char* name) {
    if (!name || !*name) return false;
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool Stage3DGLContext::ReadBackBuffer(RenderSurfaceOpenGL* backBuffer, Canvas* canvas) {
    if (!backBuffer || !canvas) return false;
    Stage3DGPULock lock(this, kGPUOwnerDraw, nullptr, kGPULockUnconditional, nullptr);
    if (!lock.Ok()) return false;
    SRECT all;
    all.xmin = 0;
    all.ymin = 0;
    all.xmax = canvas->CanvasWidth();
    all.ymax = canvas->CanvasHeight();
    if (all.xmax <= 0 || all.ymax <= 0 || !canvas->LockBits(all, 0)) return false;
    const bool opaque = canvas->PixelFormat() == Canvas::kFormatOpaque;
    backBuffer->ReadPixels(canvas->GetBits(), all.xmax, all.ymax, canvas->GetRowBytes(), opaque);
    canvas->UnlockBits(true);
    return true;
}
