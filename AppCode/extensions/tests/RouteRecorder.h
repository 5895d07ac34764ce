// What the microphone handler sent along its routes, for the tests to read.
#pragma once

#include "extensions/MicrophoneRoutes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the handler sent along its routes.
class RouteRecorder {
 public:
  struct TSent {
    std::string stream;
    std::vector<std::byte> bytes;
    long long timestamp = 0;
  };
  TMicrophoneRoutes routes() {
    TMicrophoneRoutes r;
    r.hasMeetingConnection = [this] { return connection.load(); };
    r.sendAudioToStream = [this](const std::string& stream, const CBuffer<std::byte>& packet, long long timestamp) {
      std::lock_guard lock(mutex);
      sent.push_back({stream, std::vector<std::byte>(packet.data(), packet.data() + packet.unread()), timestamp});
      return true;
    };
    r.startGatewayAudio = [this](int rate, int channels) {
      std::lock_guard lock(mutex);
      gatewayStarts.emplace_back(rate, channels);
    };
    r.stopGatewayAudio = [this] {
      std::lock_guard lock(mutex);
      ++gatewayStops;
    };
    r.gatewayAudio = [this](const CBuffer<std::byte>& packet) {
      std::lock_guard lock(mutex);
      gateway.emplace_back(packet.data(), packet.data() + packet.unread());
    };
    return r;
  }
  std::vector<TSent> sentPackets() {
    std::lock_guard lock(mutex);
    return sent;
  }
  size_t sentCount() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
  size_t emptyCount() {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [](const TSent& s) { return s.bytes.empty(); }));
  }
  size_t gatewayCount() {
    std::lock_guard lock(mutex);
    return gateway.size();
  }

  std::atomic<bool> connection{true};
  std::mutex mutex;
  std::vector<TSent> sent;
  std::vector<std::vector<std::byte>> gateway;
  std::vector<std::pair<int, int>> gatewayStarts;
  int gatewayStops = 0;
};
