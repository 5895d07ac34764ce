#include "extensions/MicrophoneRoutes.h"

#include "extensions/GatewayMgrJsExtHandler.h"
#include "extensions/MeetingConnJsExtHandler.h"

#include <chrono>

TMicrophoneRoutes microphoneRoutes(CefRefPtr<CMeetingConnJsExtHandler> connection,
                                   CefRefPtr<CGatewayMgrJsExtHandler> gateway) {
  TMicrophoneRoutes routes;
  routes.hasMeetingConnection = [connection] { return connection != nullptr; };
  routes.sendAudioToStream = [connection](const std::string& streamId, const CBuffer<std::byte>& packet,
                                          long long timestamp) {
    return connection && connection->sendAudioDataToStream(streamId, packet, std::chrono::milliseconds(timestamp));
  };
  if (gateway) {
    routes.startGatewayAudio = [gateway](int sampleRate, int channels) { gateway->startAudioStream(sampleRate, channels); };
    routes.stopGatewayAudio = [gateway] { gateway->stopAudioStream(); };
    routes.gatewayAudio = [gateway](const CBuffer<std::byte>& packet) { gateway->consumeAudioBuffer(packet); };
  }
  return routes;
}
