#pragma once

#include <cstddef>
#include <string>

#include "core/ZorvelString.h"

// A TCP stream to a program on the same machine for request and reply exchanges of
// NUL-terminated texts. Sends and receives time out, and a reply has a bounded length.
class LoopbackTextChannel {
public:
    static constexpr int kMinPort = 1024;
    static constexpr int kMaxPort = 65535;
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr size_t kMaxReplyBytes = 1 << 20;

    explicit LoopbackTextChannel(int timeoutMs = kDefaultTimeoutMs) : m_timeoutMs(timeoutMs) {}
    // Closes the socket.
    virtual ~LoopbackTextChannel();
    LoopbackTextChannel(const LoopbackTextChannel&) = delete;
    LoopbackTextChannel& operator=(const LoopbackTextChannel&) = delete;

    // Opens a blocking stream to "localhost" on the port (1024-65535), without Nagle's delay.
    bool Open(int port);
    // Sends the text and its NUL, then reads the reply up to its NUL. False on a send or receive
    // failure, a time-out, the end of the stream or an overlong reply; the reply then holds what
    // arrived.
    bool Exchange(const char* text, ZorvelString* reply);
    void Close();
    bool isOpen() const { return m_socket >= 0; }

private:
    bool NextByte(char* byte);

    int m_socket = -1;
    int m_timeoutMs;
    // Bytes received past the last reply's NUL, for the next exchange.
    std::string m_pending;
    size_t m_pendingAt = 0;
};
