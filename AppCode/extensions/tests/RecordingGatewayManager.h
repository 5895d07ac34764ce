// A gateway client that records what it is asked, for the gatewayMgr handler's tests.
#pragma once

#include "bridge_gateway/GatewayManager.h"

#include <cstddef>
#include <string>
#include <vector>

class RecordingGatewayManager : public CGatewayManager {
 public:
  struct Frame {
    std::vector<unsigned char> bytes;
    int first = 0;
    int second = 0;
  };
  struct Pointer {
    const std::byte* data = nullptr;
    int first = 0;
    int second = 0;
  };

  bool initClient(GatewayParameter parameter) override {
    inits.push_back(parameter);
    return result;
  }
  bool registerClient(GatewayAuthParameter auth) override {
    registrations.push_back(auth);
    return result;
  }
  bool unRegisterClient() override {
    calls.push_back("unRegisterClient");
    return result;
  }
  void setPublishedVideoMaxBitRate(int bitRate) override { bitRates.push_back(bitRate); }
  void startAudioStream(int rate, int channels) override { calls.push_back(describe("startAudioStream", rate, channels)); }
  void consumeAudioBuffer(std::vector<unsigned char>& data, int size) override { audio.push_back({data, size, 0}); }
  void stopAudioStream() override { calls.push_back("stopAudioStream"); }
  void startVideoStream() override { calls.push_back("startVideoStream"); }
  void initVideoStream(int w, int h, int fps) override { calls.push_back(describe("initVideoStream", w, h, fps)); }
  void consumeVideoBuffer(std::vector<unsigned char>& data, int width, int height) override {
    video.push_back({data, width, height});
  }
  void stopVideoStream() override { calls.push_back("stopVideoStream"); }
  void startScreenShareStream() override { calls.push_back("startScreenShareStream"); }
  void consumeScreenShareBuffer(std::byte* data, int height, int width) override { screens.push_back({data, height, width}); }
  void initScreenShareStream(int w, int h, int fps) override { calls.push_back(describe("initScreenShareStream", w, h, fps)); }
  void stopScreenShareStream() override { calls.push_back("stopScreenShareStream"); }
  void startScreenShareAudioStream(int rate, int channels) override {
    calls.push_back(describe("startScreenShareAudioStream", rate, channels));
  }
  void consumeScreenShareAudioBuffer(std::byte* data, int size) override { screenAudio.push_back({data, size, 0}); }
  void stopScreenShareAudioStream() override { calls.push_back("stopScreenShareAudioStream"); }
  std::wstring getPublisherStats(int which) override { return which != 0 ? L"{\"screen\":1}" : L"{\"av\":1}"; }
  void setStatusSink(IGatewayStatusSink* s) override { sink = s; }

  static std::string describe(const char* name, int a, int b, int c = -1) {
    return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b) + (c >= 0 ? " " + std::to_string(c) : "");
  }

  bool result = true;
  std::vector<GatewayParameter> inits;
  std::vector<GatewayAuthParameter> registrations;
  std::vector<int> bitRates;
  std::vector<std::string> calls;
  std::vector<Frame> audio;
  std::vector<Frame> video;
  std::vector<Pointer> screens;
  std::vector<Pointer> screenAudio;
  IGatewayStatusSink* sink = nullptr;
};
