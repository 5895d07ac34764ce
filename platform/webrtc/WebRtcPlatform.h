// The entry of the WebRTC client layer: the process's platform makes gateway clients and owns the
// scheduler of delayed work. The real stack serves unless a test installs another.
#pragma once

#include "webrtc/GatewayClient.h"
#include "webrtc/Scheduler.h"

#include <memory>

namespace webrtc {

class IWebRtcPlatform {
 public:
  virtual ~IWebRtcPlatform() = default;
  virtual std::shared_ptr<IGatewayClient> createClient(const ClientParameters& parameters) = 0;
  virtual std::shared_ptr<IScheduler> scheduler() = 0;

  // The installed platform, else the real stack (made on first use).
  static std::shared_ptr<IWebRtcPlatform> get();
  // Null puts the real stack back.
  static void install(std::shared_ptr<IWebRtcPlatform> platform);
};

}  // namespace webrtc
