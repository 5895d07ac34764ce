// The real stack: gateway clients that signal over WebSocket and publish over ICE and DTLS-SRTP.
#pragma once

#include "webrtc/NativeGatewayClient.h"
#include "webrtc/WebRtcPlatform.h"

namespace webrtc {

class NativeWebRtcPlatform : public IWebRtcPlatform {
 public:
  explicit NativeWebRtcPlatform(NativeOptions options = {});
  std::shared_ptr<IGatewayClient> createClient(const ClientParameters& parameters) override;
  std::shared_ptr<IScheduler> scheduler() override { return scheduler_; }

 private:
  const NativeOptions options_;
  std::shared_ptr<IScheduler> scheduler_;
};

}  // namespace webrtc
