#include "products/player/QuenthAddIn/MacNetworkChangeDetector.h"

#include "mediasdk/net/NetworkChangeMonitor.h"
#include "platformplayer/player/MainRunLoop.h"

namespace {

void Changed(void* context, bool /*hasUsableIPv4*/) { static_cast<MacNetworkChangeDetector*>(context)->Signal(); }

}  // namespace

MacNetworkChangeDetector::MacNetworkChangeDetector(MainRunLoop* loop) : m_loop(loop) {}

MacNetworkChangeDetector::~MacNetworkChangeDetector() {
    // The monitor's callback has returned once it is replaced, so the source outlives every signal.
    if (m_monitor) m_monitor->setCallback(nullptr, nullptr);
    m_monitor.reset();
    if (m_source != nullptr) m_loop->RemoveSource(m_source);
}

bool MacNetworkChangeDetector::Start() {
    if (m_loop == nullptr || m_source != nullptr) return false;
    m_source = m_loop->AddSource([this] { OnNetworkChange(); });
    if (m_source == nullptr) return false;
    m_monitor = std::make_unique<mediasdk::NetworkChangeMonitor>();
    m_monitor->setCallback(Changed, this);
    return m_monitor->isWatching();
}

void MacNetworkChangeDetector::Signal() {
    if (m_source != nullptr) m_source->Signal();
}
