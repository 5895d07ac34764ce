// Where the microphone handler sends what its microphones capture: onto a published stream of
// the meeting connection, or into the gateway's audio upstream. The application fills them from
// its other handlers; an empty route is a missing handler. Called without any of the
// microphone handler's locks held, from the renderer and the compressor threads.
#pragma once

#include "audio_base/Buffer.h"

#include "include/cef_base.h"

#include <cstddef>
#include <functional>
#include <string>

struct TMicrophoneRoutes {
  // Whether there is a meeting connection handler; captured audio is only encoded when there is.
  std::function<bool()> hasMeetingConnection;
  // One encoded packet (header byte first; empty during silence) for the stream, stamped in
  // milliseconds of the process clock; false without a connection.
  std::function<bool(const std::string& streamId, const CBuffer<std::byte>& packet, long long timestamp)>
      sendAudioToStream;
  std::function<void(int sampleRate, int channels)> startGatewayAudio;
  std::function<void()> stopGatewayAudio;
  // One raw packet for the gateway's audio upstream.
  std::function<void(const CBuffer<std::byte>& packet)> gatewayAudio;
};

class CMeetingConnJsExtHandler;

// The routes of the application: the meeting connection handler's published streams.
TMicrophoneRoutes microphoneRoutes(CefRefPtr<CMeetingConnJsExtHandler> connection);
