#pragma once
// Thread-safe recording sinks for the tests that run real connections: every callback is kept
// with the thread it ran on, and tests wait for what they expect with a time-out.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conndoubles.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/inetstream.h"
#include "zmpconnector/isharedobject.h"

using namespace zmp;

namespace conntest {

// How long a test waits for something that must not come (a second status, a late result).
// The library has no clock a test could advance, so such a check is a bounded wait that ends
// as soon as the unwanted event arrives.
inline constexpr std::chrono::milliseconds kQuietWindow{300};

template <typename Event>
class EventLog {
 public:
  void Add(Event event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  std::vector<Event> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until `done(events)` holds or the time-out passes; returns the events.
  std::vector<Event> WaitFor(const std::function<bool(const std::vector<Event>&)>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return done(events_); });
    return events_;
  }
  std::vector<Event> WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return WaitFor([count](const std::vector<Event>& all) { return all.size() >= count; }, timeout);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

struct StatusEvent {
  StatusInfo info;
  std::thread::id thread;
};

struct CommandEvent {
  std::string name;
  std::string arguments;
  std::shared_ptr<IResultObserver> reply;
};

class RecordingConnectionSink : public INetConnectionSink {
 public:
  using INetConnectionSink::onCommand;
  using INetConnectionSink::onStatus;
  // The hook runs before the status is recorded, so that a test that has waited for the status
  // also sees what the hook did.
  void onStatus(const INetConnection*, StatusInfo info) override {
    if (onStatusHook) onStatusHook();
    statuses.Add({std::move(info), std::this_thread::get_id()});
  }
  void onCommand(const INetConnection*, std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
                 std::shared_ptr<IResultObserver> reply) override {
    commands.Add({std::string(name), Text(arguments), std::move(reply)});
  }
  // Codes of the statuses so far, or of `events`.
  std::vector<std::string> Codes() const { return Codes(statuses.All()); }
  static std::vector<std::string> Codes(const std::vector<StatusEvent>& events) {
    std::vector<std::string> out;
    for (auto& s : events) out.push_back(s.info.code);
    return out;
  }
  // The codes once the kQuietWindow has passed without more than `count` statuses.
  std::vector<std::string> CodesWhenQuiet(std::size_t count) const {
    return Codes(statuses.WaitForCount(count + 1, kQuietWindow));
  }
  bool WaitForCode(const std::string& code, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto all = statuses.WaitFor(
        [&](const std::vector<StatusEvent>& events) {
          for (auto& e : events)
            if (e.info.code == code) return true;
          return false;
        },
        timeout);
    for (auto& e : all)
      if (e.info.code == code) return true;
    return false;
  }

  EventLog<StatusEvent> statuses;
  EventLog<CommandEvent> commands;
  std::function<void()> onStatusHook;
};

struct ResultEvent {
  ECommandResponse response;
  std::string values;
};

class RecordingResultObserver : public IResultObserver {
 public:
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override {
    results.Add({response, Text(values)});
  }
  EventLog<ResultEvent> results;
};

struct StreamEvent {
  std::string kind;  // "status", "playstatus", "data", "message"
  std::string code;
  std::string level;
  std::string name;
  std::int64_t timestamp = 0;
  int type = 0;
  std::string bytes;
};

class RecordingStreamEvents : public INetStreamSink {
 public:
  void onStatus(INetStream*, std::string_view code, std::string_view level, std::string_view,
                std::string_view) override {
    StreamEvent e;
    e.kind = "status";
    e.code = std::string(code);
    e.level = std::string(level);
    events.Add(e);
  }
  void onPlayStatus(INetStream*, std::string code, std::string level) override {
    StreamEvent e;
    e.kind = "playstatus";
    e.code = code;
    e.level = level;
    events.Add(e);
  }
  void onData(INetStream*, std::string_view name, std::shared_ptr<IByteBuffer> values) override {
    StreamEvent e;
    e.kind = "data";
    e.name = std::string(name);
    e.bytes = Text(values);
    events.Add(e);
  }
  void onMessage(INetStream*, TStreamTime timestamp, EMessageType type, std::shared_ptr<IByteBuffer> payload) override {
    StreamEvent e;
    e.kind = "message";
    e.timestamp = timestamp.count();
    e.type = static_cast<int>(type);
    e.bytes = Text(payload);
    events.Add(e);
  }
  void onUserControl(INetStream*, std::uint16_t event, std::shared_ptr<IByteBuffer> rest) override {
    StreamEvent e;
    e.kind = "usercontrol";
    e.type = event;
    e.bytes = Text(rest);
    events.Add(e);
  }
  bool WaitForCode(const std::string& code, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto all = events.WaitFor(
        [&](const std::vector<StreamEvent>& list) {
          for (auto& e : list)
            if (e.code == code) return true;
          return false;
        },
        timeout);
    for (auto& e : all)
      if (e.code == code) return true;
    return false;
  }
  std::vector<StreamEvent> Of(const std::string& kind) const {
    std::vector<StreamEvent> out;
    for (auto& e : events.All())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  EventLog<StreamEvent> events;
};

// One record per callback: its text and the thread it ran on, added together so that a test that
// has waited for an event can read its thread.
struct SharedObjectEvent {
  std::string text;
  std::thread::id thread;
};

class RecordingSharedObjectSink : public ISharedObjectSink {
 public:
  using ISharedObjectSink::onSync;
  void onStatus(std::string_view code, std::string_view level, std::string_view, std::string_view) override {
    Add("status " + std::string(code) + "|" + std::string(level));
  }
  void onData(std::string_view name, std::shared_ptr<IByteBuffer>&& args) override {
    Add("data " + std::string(name) + "|" + Hex(Text(args)));
  }
  void onSync(std::shared_ptr<TSyncInfoList> list) override {
    std::string line = "sync";
    for (auto& entry : *list) line += " " + entry->m_Code + ":" + entry->m_Name;
    Add(line);
  }
  static std::vector<std::string> Texts(const std::vector<SharedObjectEvent>& all) {
    std::vector<std::string> out;
    for (auto& e : all) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> Texts() const { return Texts(events.All()); }

  EventLog<SharedObjectEvent> events;

 private:
  void Add(std::string text) { events.Add({std::move(text), std::this_thread::get_id()}); }
};

}  // namespace conntest
