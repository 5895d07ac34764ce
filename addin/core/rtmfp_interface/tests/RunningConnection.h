#pragma once
// A connection run as its owner runs it, and what it tells its owner, for the connection's tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/rtmfp_interface/RtmfpConnection.h"

// What the connection told its owner, from its network thread.
struct Events : RtmfpConnectionEvents {
    void PostRtmfpStatus(const std::string& code, const std::string& level) override {
        std::lock_guard<std::mutex> hold(lock);
        statuses.push_back(code + " " + level);
    }
    void QueueRtmfpEvent(const RtmfpEvent& event) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event.type);
        records.push_back(event);
        changed.notify_all();
    }
    void PostRtmfpGroupStatus(void* target, const std::string& code, const std::string& level) override {
        std::lock_guard<std::mutex> hold(lock);
        groupStatuses.emplace_back(target, code + " " + level);
    }
    // As the owner's queue does: the records keep their place without a target.
    void DropRtmfpEventsFor(void* target) override {
        std::lock_guard<std::mutex> hold(lock);
        for (RtmfpEvent& record : records) {
            if (record.target == target) record.target = nullptr;
        }
    }
    // Waits for the condition (under the lock); the bound only turns a lost event into a failure.
    template <typename Condition>
    bool waitFor(const Condition& condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(120), condition);
    }
    void ReceiveRtmfpMessage(uint32_t streamId, const flowmessage::Message& message) override {
        std::lock_guard<std::mutex> hold(lock);
        messages.emplace_back(streamId, message);
    }
    void ReceiveRtmfpStreamMessage(TeleStreamFlows* stream, const flowmessage::Message& message) override {
        std::lock_guard<std::mutex> hold(lock);
        streamMessages.emplace_back(stream, message);
        streamIds.push_back(stream->streamId);
    }
    void RtmfpPeerFlowWaiting() override {
        std::lock_guard<std::mutex> hold(lock);
        ++waitingFlows;
    }
    template <typename Read>
    auto read(const Read& reader) {
        std::lock_guard<std::mutex> hold(lock);
        return reader();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> statuses;
    std::vector<int32_t> events;
    std::vector<RtmfpEvent> records;
    std::vector<std::pair<void*, std::string>> groupStatuses;
    std::vector<std::pair<uint32_t, flowmessage::Message>> messages;
    std::vector<std::pair<TeleStreamFlows*, flowmessage::Message>> streamMessages;
    std::vector<uint32_t> streamIds;
    int waitingFlows = 0;
};

// Connect, then the loop, on a thread of its own.
class Running {
public:
    Running(const std::string& host, uint16_t port, const std::string& url,
            const std::function<void(RtmfpConnection&)>& before = {}) {
        connection.attach(&events);
        if (before) before(connection);
        std::promise<bool> connected;
        std::future<bool> outcome = connected.get_future();
        thread = std::thread([this, host, port, url, &connected] {
            const bool ok = connection.connect(host, port, url);
            connected.set_value(ok);
            if (ok) connection.run();
        });
        ok = outcome.get();
    }
    ~Running() {
        connection.requestClose();
        thread.join();
    }
    RtmfpConnection connection;
    Events events;
    std::thread thread;
    bool ok = false;
};
