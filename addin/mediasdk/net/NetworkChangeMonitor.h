#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mediasdk {

// Watches the machine's addresses (netlink address messages, IPv4 and IPv6) on its own thread
// "NetChangeMon" and tells one callback, after every change, whether a usable IPv4 address is
// present. Nothing is cached: every change probes afresh.
class NetworkChangeMonitor {
public:
    using Callback = void (*)(void* context, bool hasUsableIPv4);

    NetworkChangeMonitor();
    virtual ~NetworkChangeMonitor();
    NetworkChangeMonitor(const NetworkChangeMonitor&) = delete;
    NetworkChangeMonitor& operator=(const NetworkChangeMonitor&) = delete;

    // Replaces callback and context; register before changes are expected. A call already under
    // way with the old ones has returned when this returns (unless called from that callback), so
    // the old context may go away.
    virtual bool setCallback(Callback callback, void* context);
    // False when the netlink socket could not be opened: the monitor then never calls back.
    bool isWatching() const { return m_socket >= 0; }

private:
    void run();

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;  // guards callback, context and the delivery flag; never held while calling out
    std::condition_variable m_delivered;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    bool m_delivering = false;
    std::thread m_thread;
};

// IPv4 addresses of the machine other than loopback ones and the placeholder 10.64.64.64; a
// failed read counts none.
int32_t countUsableIPv4Addresses();

}  // namespace mediasdk
