// Records the status codes the manager sends to the page.
#pragma once

#include "bridge_gateway/GatewayManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class RecordingStatusSink : public IGatewayStatusSink {
 public:
  void callStreamClientStatusCallback(unsigned code) override { add(status_, code); }
  void callStreamClientConnStatusCallback(unsigned code) override { add(conn_, code); }
  void callStreamClientIceStatusCallback(unsigned code) override { add(ice_, code); }
  std::vector<unsigned> status() const { return get(status_); }
  std::vector<unsigned> conn() const { return get(conn_); }
  std::vector<unsigned> ice() const { return get(ice_); }
  // Waits until the status, connection and ICE codes so far satisfy `done`.
  template <typename Done>
  bool waitFor(Done done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(status_, conn_, ice_); });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    status_.clear();
    conn_.clear();
    ice_.clear();
  }

 private:
  void add(std::vector<unsigned>& to, unsigned code) {
    {
      std::lock_guard lock(mutex_);
      to.push_back(code);
    }
    changed_.notify_all();
  }
  std::vector<unsigned> get(const std::vector<unsigned>& from) const {
    std::lock_guard lock(mutex_);
    return from;
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> status_, conn_, ice_;
};
