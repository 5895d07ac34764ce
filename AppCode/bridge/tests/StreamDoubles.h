// A stream of the library that records what the page's commands ask of it, and a connection
// that hands it out.
#pragma once

#include "SharedObjectDoubles.h"

#include "zmpconnector/inetstream.h"

#include <string>
#include <vector>

using namespace zmp;

class CFakeStream : public INetStream {
 public:
  struct Played {
    std::string name;
    double start;
    double length;
    bool reset;
    bool ignore;
  };
  void destroy() override {}
  bool close() override {
    ++closes;
    return true;
  }
  bool publish(std::string_view name, std::string_view type) override {
    published.push_back(std::string(name) + "/" + std::string(type));
    return true;
  }
  bool unpublish() override { return true; }
  bool play(std::string_view name, double start, double length, bool reset, bool ignore) override {
    played.push_back({std::string(name), start, length, reset, ignore});
    return true;
  }
  bool seek(double) override { return true; }
  bool pause(bool value) override {
    pauses.push_back(value);
    return true;
  }
  void receive(EMessageType type, bool enable) override {
    received.push_back({static_cast<int>(type), enable});
  }
  bool send(std::string_view, std::shared_ptr<IByteBuffer>&&, TStreamTime) override { return true; }
  bool sendMessage(TStreamTime, EMessageType type, std::shared_ptr<IByteBuffer>&& payload) override {
    sent.push_back({static_cast<int>(type), payload ? payload->Size() : 0u});
    return true;
  }
  std::int32_t getQueueLength() const override { return 0; }
  std::int32_t getQueueLength(EMessageType) const override { return 0; }
  void updateState(EState) override {}
  bool sendCommand(std::string_view, std::shared_ptr<IByteBuffer>&&) override { return true; }
  std::uint32_t GetId() const override { return 1; }
  bool isValid() const override { return true; }

  int closes = 0;
  std::vector<std::string> published;
  std::vector<Played> played;
  std::vector<bool> pauses;
  std::vector<std::pair<int, bool>> received;
  std::vector<std::pair<int, unsigned>> sent;
};

class CFakeStreamConnection : public CFakeConnection {
 public:
  std::shared_ptr<INetStream> createStream(std::shared_ptr<INetStreamSink> newSink) override {
    sink = newSink;
    return stream;
  }
  std::shared_ptr<CFakeStream> stream = std::make_shared<CFakeStream>();
  std::shared_ptr<INetStreamSink> sink;
};
