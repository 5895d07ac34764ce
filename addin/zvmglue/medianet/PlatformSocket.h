#pragma once
// The TCP socket under script sockets: connect by host and port, an output buffer sent on
// request, received bytes held up to a fixed bound, close with or without notice. Its I/O thread
// ("SocketIO") resolves, connects, reads and writes; what happens is queued as notices that the
// script thread takes (NextNotice, TakeReceived), so no script runs on the I/O thread. Reading
// stops while the received bytes fill the bound: a peer that floods is read at the reader's pace.
//
// Lock: m_lock guards the buffers, the state and the notice queue; nothing is called under it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TSafeThread.h"

class PlatformSocket {
public:
    static constexpr int32_t kNew = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kConnected = 3;
    static constexpr int32_t kClosed = 4;
    // Received bytes not yet taken, at most.
    static constexpr size_t kReceiveLimit = 65536;
    static constexpr int32_t kStopTimeoutMs = 5000;
    static constexpr int32_t kThreadKind = 27;

    enum NoticeKind { kConnectResult, kDataArrived, kPeerClosed, kOutputProgress };
    struct Notice {
        NoticeKind kind;
        bool failed;
        uint32_t pending;
        uint32_t total;
    };

    PlatformSocket();
    ~PlatformSocket();
    PlatformSocket(const PlatformSocket&) = delete;
    PlatformSocket& operator=(const PlatformSocket&) = delete;

    // Starts the I/O thread, which connects; false when it cannot start. ConnectAddress goes to a
    // numeric address (the one a policy check pinned) while host() still names the host.
    bool Connect(const char* host, int32_t port);
    bool ConnectAddress(const std::string& address, const char* host, int32_t port);
    // Appends to the output buffer; Send asks the thread to write it out.
    void Write(const uint8_t* bytes, size_t count);
    void Send();
    // Closes; with notify false no closed notice follows.
    void Close(bool notify);

    int32_t state() const;
    bool closed() const;
    size_t outputPending() const;
    const std::string& host() const { return m_host; }
    int32_t port() const { return m_port; }

    // The script thread's side.
    bool NextNotice(Notice* notice);
    // How many notices every socket of the process has queued so far, and a wait until that
    // count passes seen (true) or the time-out ends (false): a script thread with nothing to do
    // sleeps until some socket has news.
    static uint64_t NoticeCount();
    static bool WaitForNoticeAfter(uint64_t seen, std::chrono::milliseconds timeout);
    // Bytes every socket of the process holds to send (written, not yet taken by the system).
    static uint64_t QueuedOutputBytes();
    size_t received() const;
    size_t TakeReceived(uint8_t* out, size_t max);

private:
    static void Entry(void* self);
    void Run();
    bool ConnectSocket();
    void Wake();
    void Push(const Notice& notice);
    // Counts a queued notice and wakes WaitForNoticeAfter; called after m_lock is released.
    static void SignalNotice();

    std::string m_host;
    std::string m_address;  // numeric; empty when the host is resolved
    int32_t m_port = 0;
    int m_fd = -1;
    int m_wake = -1;
    TSafeThread m_thread;

    mutable std::mutex m_lock;
    int32_t m_state = kNew;
    bool m_closeNotify = true;
    bool m_dataNoticeQueued = false;
    bool m_sendRequested = false;
    std::vector<uint8_t> m_output;
    uint32_t m_outputTotal = 0;
    std::vector<uint8_t> m_received;
    std::deque<Notice> m_notices;
};
