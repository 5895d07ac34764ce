#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"

// The back-end of a Stage3D layer that has no hardware context: the OpenGL back-end's drawing on a
// CPU rasterizer (Mesa's llvmpipe on a surfaceless EGL context of its own), serving the baseline
// profiles only. It never presents to the display: every present is copied into the layer's
// fallback bitmap. The reason code says why the hardware is not used; the driver text reports it.
class Context3DSwift final : private std::unique_ptr<EGLStage3DGLContext>, public Context3DOpenGL {
public:
    // Why hardware rendering is not used.
    enum Reason : int32_t {
        kReasonExplicit = 1,
        kReasonUserDisabled = 2,
        kReasonOldDriver = 3,
        kReasonDomainMemory = 5
    };

    // Null when no software GL context can be made. The profile is the request's (-1: no single
    // profile); Init refuses those above baseline.
    static Context3DSwift* Create(int32_t reason, int32_t profile);
    // The driver text of a reason code.
    static std::string DriverInfoFor(int32_t reason);

    bool Init() override;
    bool PresentToDisplay(void*) override { return false; }
    int32_t GetBackendKind() const override { return kBackendSoftware; }
    void GetDriverInfo(std::string& info) const override { info += DriverInfoFor(m_reason); }
    bool IsDeviceLost() const override { return false; }
    // No compressed encoding is accepted as such: compressed textures are decoded into bgra.
    uint32_t GetCompressedFormatSupport() const override { return 0; }
    // The software back-end has no video textures.
    Context3DVideoTexture* CreateVideoTexture() override { return nullptr; }
    int32_t Reason() const { return m_reason; }

private:
    Context3DSwift(EGLStage3DGLContext* gl, int32_t reason, int32_t profile);
    int32_t m_reason;
};

// The program's software fallback for a Stage3D request: a new, uninitialised Context3DSwift.
Context3D* NewContext3DSwift(int32_t reason, int32_t profile);
