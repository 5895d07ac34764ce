#include "webrtc/WebRtcPlatform.h"

#include "webrtc/NativeWebRtcPlatform.h"

#include <mutex>

namespace webrtc {
namespace {
std::mutex gMutex;
std::shared_ptr<IWebRtcPlatform> gInstalled;
std::shared_ptr<IWebRtcPlatform> gNative;
}  // namespace

std::shared_ptr<IWebRtcPlatform> IWebRtcPlatform::get() {
  std::lock_guard lock(gMutex);
  if (gInstalled) return gInstalled;
  if (!gNative) gNative = std::make_shared<NativeWebRtcPlatform>();
  return gNative;
}

void IWebRtcPlatform::install(std::shared_ptr<IWebRtcPlatform> platform) {
  std::lock_guard lock(gMutex);
  gInstalled = std::move(platform);
}

}  // namespace webrtc
