#pragma once
// What tests of streams on a real connection stand on: the player around the streams (a steady
// clock, the status events it was given) and a connection that keeps its own status codes.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "core/netconnection/TeleSocket.h"
#include "core/video/NetStreamHost.h"

class StreamTestPlayer : public NetStreamHost {
public:
    uint32_t StreamClock() override {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    bool DeliverStatus(NetStream*, const char* code, const char* level, const char*, const char*, bool,
                       bool* handlerFound) override {
        statuses.push_back(std::string(code) + " " + level);
        if (handlerFound) *handlerFound = true;
        return false;
    }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool Saw(const std::string& line) const {
        return std::find(statuses.begin(), statuses.end(), line) != statuses.end();
    }

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::vector<std::string> statuses;
    PlatformCriticalSection audioLock;
};

class StatusConnection : public TeleSocket {
public:
    using TeleSocket::TeleSocket;
    void OnConnectionStatus(const std::string& code, const std::string&, const std::string&) override {
        statuses.push_back(code);
    }
    bool Connected() const {
        return std::find(statuses.begin(), statuses.end(), "NetConnection.Connect.Success") != statuses.end();
    }
    std::vector<std::string> statuses;
};
