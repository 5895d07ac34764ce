// Keeps every payload an encoder delivers.
#pragma once

#include "bridge_videocodecs/VideoEncoder.h"

#include <chrono>
#include <cstddef>
#include <vector>

struct TDelivered {
  bool keyFrame;
  std::vector<std::byte> payload;
  std::chrono::milliseconds timestamp;
};

class CRecordingConsumer : public NsQuenth::ICompressorConsumer {
 public:
  bool handleCompressedData(bool keyFrame, const CBuffer<std::byte>& payload,
                            std::chrono::milliseconds timestamp) override {
    delivered.push_back({keyFrame, std::vector<std::byte>(payload.data(), payload.data() + payload.unread()), timestamp});
    return true;
  }
  std::vector<TDelivered> delivered;
};
