#include "webrtc/GatewayClient.h"

namespace webrtc {

const char* stateName(ConnectionState state) {
  switch (state) {
    case ConnectionState::kNew: return "New";
    case ConnectionState::kInitializing: return "Initializing";
    case ConnectionState::kConnecting: return "Connecting";
    case ConnectionState::kConnected: return "Connected";
    case ConnectionState::kFailing: return "Failing";
    case ConnectionState::kFailed: return "Failed";
    case ConnectionState::kClosing: return "Closing";
    case ConnectionState::kClosed: return "Closed";
  }
  return "Unknown";
}

}  // namespace webrtc
