#pragma once
// The TCP socket under a secure socket: an asynchronous target of its player with one connect
// thread at a time, a descriptor, and an event descriptor that wakes the thread from its waits.
// Subclasses run the thread's work (connect, then transfer) and raise the four events, in this
// order of slots: connect finished, closed by the peer, output progress, data received.
//
// Close shuts the descriptor down and wakes the thread; the descriptor itself is closed only
// once the thread has ended, so the thread never works on a number that was handed out again.
// The thread is never killed: a destructor closes, then waits for the thread's end.
//
// Locks: m_descriptorLock guards the descriptor's shutdown; m_outputLock the output queue. Neither
// is held while the other is taken, nor around an event.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/PlayerHost/AsyncTarget.h"
#include "platform/TSafeThread.h"

class OSXSocket : public AsyncTarget {
public:
    static constexpr int32_t kThreadKind = 27;
    // How long one wait for the thread's end lasts before it is logged and waited for again.
    static constexpr int32_t kStopWaitMs = TSafeThread::kDestructorStopMs;

    explicit OSXSocket(CorePlayer* player);
    ~OSXSocket() override;

    virtual bool OnConnectFinished(bool /*failed*/) { return true; }
    virtual bool OnPeerClosed() { return true; }
    virtual bool OnOutputProgress(uint32_t /*pending*/, uint32_t /*total*/) { return true; }
    virtual bool OnDataReceived(bool failed, const uint8_t* bytes, size_t length) = 0;

    // Marks the socket closed, shuts its descriptor down and wakes the thread; a second close is
    // harmless.
    virtual void Close();
    // Queues bytes for the thread to send; false once closed.
    bool Write(const uint8_t* bytes, size_t count);

    bool closed() const { return m_closed.load(std::memory_order_acquire); }
    const std::string& host() const { return m_host; }
    int32_t port() const { return m_port; }

protected:
    // Stores the target (a numeric address, or empty to resolve the host), clears the idle flag
    // and starts the thread on entry; false when the socket was used already or is closed.
    bool StartConnect(const std::string& address, const char* host, int32_t port, TSafeThread::Entry entry);
    // Closes and waits, without a time limit, for the thread to end. Each destructor that the
    // thread's work reaches runs it first, so no event reaches a half-destroyed object.
    void StopThread();

    // The thread's side. Opens the TCP connection; false when it fails or the socket is closed.
    bool OpenConnection();
    // Waits until the descriptor is ready for events (POLLIN, POLLOUT) or the socket is woken;
    // false once closed.
    bool Wait(short events);
    int descriptor() const { return m_fd; }
    // Takes up to max queued bytes without removing them; Consumed drops the sent ones and
    // answers what is still pending.
    std::vector<uint8_t> PeekOutput(size_t max) const;
    uint32_t Consumed(size_t count);
    uint32_t outputTotal() const;

private:
    void Wake();

    std::string m_host;
    std::string m_address;
    int32_t m_port = 0;
    int m_fd = -1;  // set by the thread before it is shut down by anyone else
    int m_wake = -1;
    bool m_started = false;  // the owner's thread only
    std::atomic<bool> m_closed{false};
    std::mutex m_descriptorLock;
    bool m_descriptorShut = false;
    TSafeThread m_thread;

    mutable std::mutex m_outputLock;
    std::vector<uint8_t> m_output;
    uint32_t m_outputTotal = 0;
};
