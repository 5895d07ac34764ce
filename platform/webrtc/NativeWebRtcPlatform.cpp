#include "webrtc/NativeWebRtcPlatform.h"

#include "webrtc/ThreadScheduler.h"

namespace webrtc {

NativeWebRtcPlatform::NativeWebRtcPlatform() : scheduler_(std::make_shared<ThreadScheduler>()) {}

std::shared_ptr<IGatewayClient> NativeWebRtcPlatform::createClient(const ClientParameters&) { return nullptr; }

}  // namespace webrtc
