#pragma once

// Test doubles for the transport and tunnel tests: a log hook that keeps the lines, a pump fed
// by the test, a sink that collects what arrives, and an observer that records events. Every
// wait has a time-out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/ibytes.h"
#include "zmptunneling/ihttpsession.h"

using namespace zmp;

namespace netiotest {

using namespace std::chrono_literals;

inline std::shared_ptr<IByteBuffer> Bytes(const std::string& text) {
  if (text.empty()) return IByteBuffer::Create();
  auto* data = new std::byte[text.size()];
  std::memcpy(data, text.data(), text.size());
  return IByteBuffer::Create(static_cast<unsigned>(text.size()), data);
}

inline std::string Text(const std::shared_ptr<IByteBuffer>& buffer) {
  if (!buffer) return {};
  std::string text(buffer->Size(), '\0');
  buffer->CopyTo(reinterpret_cast<std::byte*>(text.data()), buffer->Size());
  return text;
}

// `count` bytes of a pattern that shows where a byte came from.
inline std::string Pattern(std::size_t count, unsigned seed = 0) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return text;
}

// A buffer made of the given blocks, each filled from `source` in order from `at` on.
inline std::shared_ptr<IByteBuffer> Blocks(const std::vector<unsigned>& sizes, const std::string& source,
                                           std::size_t& at) {
  auto buffer = IByteBuffer::Create();
  for (unsigned size : sizes) {
    auto* data = new std::byte[size];
    std::memcpy(data, source.data() + at, size);
    at += size;
    buffer->Append(data, size);
  }
  return buffer;
}

class LogCapture : public NsCommon::ILogger {
 public:
  // Installs a capture at `level` for the life of the returned object.
  static std::shared_ptr<LogCapture> Install(NsCommon::LogLevel level = 5) {
    auto capture = std::make_shared<LogCapture>();
    NsCommon::setLogger(capture);
    NsCommon::LoggerCfg::setLogLevel(level);
    return capture;
  }
  ~LogCapture() override = default;

  void logMessage(NsCommon::LogLevel level, const char*, int, const char* text) override {
    std::lock_guard lock(m_Mutex);
    m_Lines.emplace_back(level, text);
    m_Changed.notify_all();
  }
  void logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) override {
    logMessage(level, file, line, text.c_str());
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> lines;
    for (const auto& entry : m_Lines) lines.push_back(entry.second);
    return lines;
  }
  std::size_t Count(const std::string& part) const {
    std::lock_guard lock(m_Mutex);
    std::size_t n = 0;
    for (const auto& entry : m_Lines) n += entry.second.find(part) != std::string::npos;
    return n;
  }
  bool Contains(const std::string& part) const { return Count(part) != 0; }
  // The level of the first line holding `part`; -1 when there is none.
  int LevelOf(const std::string& part) const {
    std::lock_guard lock(m_Mutex);
    for (const auto& entry : m_Lines) {
      if (entry.second.find(part) != std::string::npos) return entry.first;
    }
    return -1;
  }
  // Position of the first line holding `part`, or npos.
  std::size_t IndexOf(const std::string& part) const {
    std::lock_guard lock(m_Mutex);
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
      if (m_Lines[i].second.find(part) != std::string::npos) return i;
    }
    return std::string::npos;
  }
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = 5s) const {
    return WaitForCount(part, 1, timeout);
  }
  // True once at least `count` lines hold `part`.
  bool WaitForCount(const std::string& part, std::size_t count, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& entry : m_Lines) n += entry.second.find(part) != std::string::npos;
      return n >= count;
    });
  }

 private:
  mutable std::mutex m_Mutex;
  mutable std::condition_variable m_Changed;
  std::vector<std::pair<int, std::string>> m_Lines;
};

class QueuePump : public IBytesPump {
 public:
  void Push(std::shared_ptr<IByteBuffer> buffer) {
    std::lock_guard lock(m_Mutex);
    m_Queue.push_back(std::move(buffer));
  }
  std::shared_ptr<IByteBuffer> FetchBytes() override {
    std::lock_guard lock(m_Mutex);
    ++m_Fetches;
    if (m_Queue.empty()) return {};
    auto next = std::move(m_Queue.front());
    m_Queue.pop_front();
    return next;
  }
  std::size_t Waiting() const {
    std::lock_guard lock(m_Mutex);
    return m_Queue.size();
  }

 private:
  mutable std::mutex m_Mutex;
  std::deque<std::shared_ptr<IByteBuffer>> m_Queue;
  std::size_t m_Fetches = 0;
};

class CollectingSink : public IBytesSink {
 public:
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override {
    std::lock_guard lock(m_Mutex);
    m_Received += Text(bytes);
    ++m_Pushes;
    m_Changed.notify_all();
  }
  std::string Received() const {
    std::lock_guard lock(m_Mutex);
    return m_Received;
  }
  std::size_t Pushes() const {
    std::lock_guard lock(m_Mutex);
    return m_Pushes;
  }
  bool WaitForSize(std::size_t size, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Received.size() >= size; });
  }

 private:
  mutable std::mutex m_Mutex;
  mutable std::condition_variable m_Changed;
  std::string m_Received;
  std::size_t m_Pushes = 0;
};

class EventRecorder : public IEventObserver, public std::enable_shared_from_this<EventRecorder> {
 public:
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override {
    std::lock_guard lock(m_Mutex);
    m_Events.push_back(id);
    m_Names.push_back(name);
    m_Sheets.push_back(std::move(sheet));
    m_Changed.notify_all();
  }
  std::size_t Count(EEventId id) const {
    std::lock_guard lock(m_Mutex);
    std::size_t n = 0;
    for (auto event : m_Events) n += event == id;
    return n;
  }
  std::vector<EEventId> Events() const {
    std::lock_guard lock(m_Mutex);
    return m_Events;
  }
  std::shared_ptr<IPropertySheet> LastSheet(EEventId id) const {
    std::lock_guard lock(m_Mutex);
    for (std::size_t i = m_Events.size(); i-- > 0;) {
      if (m_Events[i] == id) return m_Sheets[i];
    }
    return {};
  }
  bool WaitFor(EEventId id, std::size_t count = 1, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (auto event : m_Events) n += event == id;
      return n >= count;
    });
  }

 private:
  mutable std::mutex m_Mutex;
  mutable std::condition_variable m_Changed;
  std::vector<EEventId> m_Events;
  std::vector<std::string> m_Names;
  std::vector<std::shared_ptr<IPropertySheet>> m_Sheets;
};

// An IHttpSession whose operations do nothing: the base of connection-side doubles.
class StubHttpSession : public IHttpSession {
 public:
  void AddNetworkIO(std::shared_ptr<INetworkIO>) override {}
  void SetBytesPump(IBytesPump*) override {}
  void SetBytesSink(IBytesSink*) override {}
  std::string GetSessionID() const override { return {}; }
  void SetSessionID(std::string) override {}
  void Close() override {}
};

}  // namespace netiotest
