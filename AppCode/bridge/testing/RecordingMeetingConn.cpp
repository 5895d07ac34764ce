#include "bridge/testing/RecordingMeetingConn.h"

#include <algorithm>
#include <utility>

bool CRecordingMeetingConn::dispatchJson(Json::Value&& event) {
  bool accepting = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
    m_threads.push_back(std::this_thread::get_id());
    accepting = m_accepting;
  }
  m_changed.notify_all();
  return accepting;
}

bool CRecordingMeetingConn::dispatchVideoImage(const std::string& streamId, CSize size, TVideoFramePixels pixels) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_videoFrames.size() == kKeptVideoFrames) m_videoFrames.erase(m_videoFrames.begin());
    std::vector<std::byte> copy;
    if (pixels) copy.assign(pixels->data(), pixels->data() + pixels->unread());
    m_videoFrames.push_back({streamId, size, std::move(copy)});
    ++m_videoFrameCount;
  }
  m_changed.notify_all();
  return true;
}

std::vector<CRecordingMeetingConn::VideoFrame> CRecordingMeetingConn::videoFrames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_videoFrames;
}

std::size_t CRecordingMeetingConn::videoFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_videoFrameCount;
}

bool CRecordingMeetingConn::waitForVideoFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_videoFrameCount >= count; });
}

TProxyResolver CRecordingMeetingConn::proxyResolver() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_proxyResolver;
}

void CRecordingMeetingConn::setProxyResolver(TProxyResolver resolver) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_proxyResolver = std::move(resolver);
}

void CRecordingMeetingConn::setAccepting(bool accepting) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accepting = accepting;
}

CRecordingMeetingConn::Events CRecordingMeetingConn::events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::vector<std::thread::id> CRecordingMeetingConn::threads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads;
}

void CRecordingMeetingConn::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.clear();
  m_threads.clear();
}

CRecordingMeetingConn::Events CRecordingMeetingConn::waitFor(const std::function<bool(const Events&)>& done,
                                                             std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
  return m_events;
}

std::optional<Json::Value> CRecordingMeetingConn::waitForEvent(const Match& match, std::size_t from,
                                                               std::chrono::milliseconds timeout) const {
  std::optional<Json::Value> found;
  waitFor(
      [&](const Events& all) {
        for (std::size_t index = from; index < all.size(); ++index) {
          if (match(all[index])) {
            found = all[index];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::size_t CRecordingMeetingConn::count(const Match& match) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<std::size_t>(std::count_if(m_events.begin(), m_events.end(), match));
}

CRecordingMeetingConn::Match CRecordingMeetingConn::connectionStatus(const std::string& code) {
  return [code](const Json::Value& event) {
    return event.isObject() && event["type"] == "NCSink" && event["method"] == "onStatus" &&
           event["status"].isObject() && event["status"]["code"] == code;
  };
}

CRecordingMeetingConn::Match CRecordingMeetingConn::connectionEvent(const std::string& method) {
  return [method](const Json::Value& event) {
    return event.isObject() && event["type"] == "NCSink" && event["method"] == method;
  };
}

CRecordingMeetingConn::Match CRecordingMeetingConn::sharedObjectEvent(const std::string& name,
                                                                      const std::string& method) {
  return [name, method](const Json::Value& event) {
    return event.isObject() && event["type"] == "SOSync" && event["name"] == name && event["method"] == method;
  };
}
