#include "core/camera/PlatformCamera.h"

#include "core/camera/CoreCamera.h"

PlatformCamera::~PlatformCamera() { delete m_core; }

CaptureMode PlatformCamera::CreateNativeMode(const CaptureMode& mode, int32_t /*width*/, int32_t /*height*/) {
    return mode;
}

void PlatformCamera::GetFrameSize(int32_t* width, int32_t* height, bool /*refresh*/) {
    *width = m_core != nullptr ? m_core->width() : 0;
    *height = m_core != nullptr ? m_core->height() : 0;
}
