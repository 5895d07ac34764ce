#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class ActionInterpreter;
struct NativeCallInfo;

// Class 2341: a text channel to programs of this machine. 5 open(port), 19 request(port, text),
// 1 close(port). Requests and replies are NUL-terminated text over TCP to the loopback host.
// Only the player's own (system) content and locally trusted content may use it; for anything
// else every call answers as a connection that failed.
constexpr uint32_t kNativeLoopbackClass = 2341;
void LoopbackDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);

// The player's open channels, one per port. Calls block the main thread, so a reply is bounded
// in size and in time.
class LoopbackChannelTable {
public:
    static constexpr int32_t kFirstPort = 1024;
    static constexpr int32_t kLastPort = 65535;
    static constexpr size_t kMaxReplyBytes = size_t{1} << 20;
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};

    LoopbackChannelTable() = default;
    ~LoopbackChannelTable();
    LoopbackChannelTable(const LoopbackChannelTable&) = delete;
    LoopbackChannelTable& operator=(const LoopbackChannelTable&) = delete;

    bool Open(int32_t port);
    // The reply's bytes before its NUL; a failure (send, read, close, time-out, size) drops the
    // channel and gives what arrived before it.
    std::string Request(int32_t port, const std::string& text);
    bool Close(int32_t port);
    bool IsOpen(int32_t port) const { return m_channels.count(port) != 0; }
    void SetReplyTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Reads a reply from the socket up to its NUL (taken, nothing after it), at most
    // kMaxReplyBytes, until the deadline; false when it did not end well (what arrived stays in
    // reply).
    static bool ReadReply(int fd, std::chrono::steady_clock::time_point deadline, std::string* reply);

private:
    std::map<int32_t, int> m_channels;  // port -> connected socket
    std::chrono::milliseconds m_timeout = kReplyTimeout;
};
