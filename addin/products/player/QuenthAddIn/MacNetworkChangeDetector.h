#pragma once
// The platform's network-change detector: the machine's address changes (the media engine's
// netlink monitor, on its own thread) reach the main run loop, which tells the connections.
#include <memory>

#include "core/CorePlayer/NetworkChangeDetector.h"

class MainRunLoop;
class RunLoopSource;
namespace mediasdk {
class NetworkChangeMonitor;
}

class MacNetworkChangeDetector final : public NetworkChangeDetector {
public:
    explicit MacNetworkChangeDetector(MainRunLoop* loop);
    // The loop's thread; no change reaches the connections after it returns.
    ~MacNetworkChangeDetector() override;
    bool Start() override;
    // Any thread: a change happened (the monitor's callback); the loop tells the connections.
    void Signal();

private:
    MainRunLoop* m_loop;
    RunLoopSource* m_source = nullptr;
    std::unique_ptr<mediasdk::NetworkChangeMonitor> m_monitor;
};
