#include "platform/generic/stage3dgl/Context3DSwift.h"

Context3DSwift::Context3DSwift(EGLStage3DGLContext* gl, int32_t reason, int32_t profile)
    : std::unique_ptr<EGLStage3DGLContext>(gl), Context3DOpenGL(gl, profile), m_reason(reason) {}

Context3DSwift* Context3DSwift::Create(int32_t reason, int32_t profile) {
    EGLStage3DGLContext* gl = EGLStage3DGLContext::Create();
    if (gl == nullptr) return nullptr;
    return new Context3DSwift(gl, reason, profile);
}

std::string Context3DSwift::DriverInfoFor(int32_t reason) {
    const char* why = reason == kReasonExplicit       ? "explicit"
                      : reason == kReasonUserDisabled ? "userDisabled"
                      : reason == kReasonOldDriver    ? "oldDriver"
                      : reason == kReasonDomainMemory ? "domainMemory"
                                                      : "unavailable";
    return std::string("Software Hw_disabled=") + why;
}

bool Context3DSwift::Init() {
    // Only the baseline profiles are served. Without a single profile the context keeps none and
    // works with the limits of the profiles below baselineExtended.
    const int32_t asked = Profile();
    if (asked > 1) return false;
    if (asked < 0) SetProfile(1);
    if (!Context3DOpenGL::Init()) return false;
    SetProfile(asked);
    return true;
}

Context3D* NewContext3DSwift(int32_t reason, int32_t profile) { return Context3DSwift::Create(reason, profile); }
