// A recording stand-in for the meeting-connection extension, for tests only: it takes the events
// a connection handler hands to the page and lets a test wait for them. Thread-safe.
#pragma once

#include "bridge/IMeetingConnSink.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CRecordingMeetingConn : public IMeetingConnSink {
 public:
  using Events = std::vector<Json::Value>;
  using Match = std::function<bool(const Json::Value&)>;

  static constexpr std::chrono::milliseconds kDefaultWait{10000};

  bool dispatchJson(Json::Value&& event) override;
  // Keeps a copy of the frame (the last kKeptVideoFrames of them) and accepts it.
  bool dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) override;

  struct VideoFrame {
    std::string streamId;
    CSize size;
    std::vector<std::byte> pixels;
  };
  static constexpr std::size_t kKeptVideoFrames = 64;
  // The kept frames, oldest first, and how many arrived in all.
  std::vector<VideoFrame> videoFrames() const;
  std::size_t videoFrameCount() const;
  bool waitForVideoFrames(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;
  TProxyResolver proxyResolver() override;
  // What proxyResolver() hands to the next connection handler made over this page.
  void setProxyResolver(TProxyResolver resolver);

  bool dumpAudioHistogram() const override { return m_dumpAudioHistogram; }
  // What dumpAudioHistogram() answers to the next connection handler made over this page.
  void setDumpAudioHistogram(bool dump) { m_dumpAudioHistogram = dump; }

  // What dispatchJson answers, as a page with or without a data handler would.
  void setAccepting(bool accepting);

  Events events() const;
  std::vector<std::thread::id> threads() const;
  void clear();
  // Waits until `done(events)` holds or the time passes; returns the events either way.
  Events waitFor(const std::function<bool(const Events&)>& done, std::chrono::milliseconds timeout = kDefaultWait) const;
  // The first event (from `from` on) that matches, once there is one.
  std::optional<Json::Value> waitForEvent(const Match& match, std::size_t from = 0,
                                          std::chrono::milliseconds timeout = kDefaultWait) const;
  std::size_t count(const Match& match) const;

  // Matchers for the page events of the connection and its shared objects.
  static Match connectionStatus(const std::string& code);
  static Match connectionEvent(const std::string& method);
  static Match sharedObjectEvent(const std::string& name, const std::string& method);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  Events m_events;
  std::vector<std::thread::id> m_threads;
  bool m_accepting = true;
  TProxyResolver m_proxyResolver;
  std::vector<VideoFrame> m_videoFrames;
  std::size_t m_videoFrameCount = 0;
  bool m_dumpAudioHistogram = false;
};
