// The real stack: gateway clients that signal over WebSocket and publish over ICE, DTLS-SRTP.
#pragma once

#include "webrtc/WebRtcPlatform.h"

namespace webrtc {

class NativeWebRtcPlatform : public IWebRtcPlatform {
 public:
  NativeWebRtcPlatform();
  std::shared_ptr<IGatewayClient> createClient(const ClientParameters& parameters) override;
  std::shared_ptr<IScheduler> scheduler() override { return scheduler_; }

 private:
  std::shared_ptr<IScheduler> scheduler_;
};

}  // namespace webrtc
