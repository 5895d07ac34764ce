#include "webrtc/NativeWebRtcPlatform.h"

#include "webrtc/ThreadScheduler.h"

namespace webrtc {

NativeWebRtcPlatform::NativeWebRtcPlatform(NativeOptions options)
    : options_(std::move(options)), scheduler_(std::make_shared<ThreadScheduler>()) {}

std::shared_ptr<IGatewayClient> NativeWebRtcPlatform::createClient(const ClientParameters& parameters) {
  return NativeGatewayClient::create(parameters, options_, scheduler_);
}

}  // namespace webrtc
