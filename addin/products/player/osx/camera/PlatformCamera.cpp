#include "products/player/osx/camera/PlatformCamera.h"

#include "core/capture/CameraInstance.h"
#include "core/capture/CoreCamera.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

// "unknown" in the player's constant-name table.
constexpr int32_t kPositionUnknownName = 523;

}  // namespace

String* PlatformCamera::GetPosition(PlayerZvmCore* player) const {
    return player != nullptr ? player->GetConstantString(kPositionUnknownName) : nullptr;
}

void PlatformCamera::GetCaptureSize(int64_t* width, int64_t* height) const {
    *width = m_camera != nullptr ? static_cast<int64_t>(m_camera->modeWidth()) : -1;
    *height = m_camera != nullptr ? static_cast<int64_t>(m_camera->modeHeight()) : -1;
}

void PlatformScreenCamera::GetCaptureSize(int64_t* width, int64_t* height) const {
    *width = m_width;
    *height = m_height;
}

void PlatformCameraManager::KeepCameraInUse(PlatformCamera* camera) {
    // Nothing to do: the object stays exactly as the instance that uses it knows it.
    (void)camera;
}

bool PlatformCameraManager::RefreshCamera(PlatformCamera* camera, bool usedByInstance) {
    if (camera == nullptr) return false;
    if (usedByInstance) {
        KeepCameraInUse(camera);
        return true;
    }
    delete camera;
    return false;
}

bool PlatformCameraManager::RefreshCamera(PlatformCamera* camera, const CameraInstanceManager& instances) {
    return RefreshCamera(camera, camera != nullptr && instances.UsesRecord(camera->coreCamera()));
}
