#include "extensions/MicrophoneRoutes.h"

#include "extensions/MeetingConnJsExtHandler.h"

#include <chrono>

TMicrophoneRoutes microphoneRoutes(CefRefPtr<CMeetingConnJsExtHandler> connection) {
  TMicrophoneRoutes routes;
  routes.hasMeetingConnection = [connection] { return connection != nullptr; };
  routes.sendAudioToStream = [connection](const std::string& streamId, const CBuffer<std::byte>& packet,
                                          long long timestamp) {
    return connection && connection->sendAudioDataToStream(streamId, packet, std::chrono::milliseconds(timestamp));
  };
  return routes;
}
