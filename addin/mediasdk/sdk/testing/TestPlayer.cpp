#include "mediasdk/sdk/testing/TestPlayer.h"

#include <chrono>

namespace mediasdk {

void WakingEventQueue::signal() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_signals;
    m_changed.notify_all();
}

bool WakingEventQueue::runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            seen = m_signals;
        }
        flush();
        if (done()) {
            flush();
            return true;
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_until(hold, deadline, [&] { return m_signals != seen; });
    }
    return false;
}

TestPlayer::TestPlayer() {
    m_queue = new WakingEventQueue;
    m_queue->addRef();
    m_dispatcher = new KSDKEventDispatcher(m_queue);
    m_dispatcher->addRef();
    m_core = new MediaPlayerCore(m_dispatcher);
    m_core->addRef();
    m_core->setOwner(this);
    m_dispatcher->addEventListener(new KSDKMemberListener<TestPlayer>(kAllEventWildcard, this, &TestPlayer::deliver));
}

TestPlayer::~TestPlayer() {
    m_core->release();
    m_dispatcher->release();
    m_queue->release();
}

int32_t TestPlayer::getEventDispatcher(KSDKEventDispatcher** out) {
    m_dispatcher->addRef();
    *out = m_dispatcher;
    return kSDKSuccess;
}

void TestPlayer::finish() {
    m_core->releasePlayer();
    m_queue->clear();
}

}  // namespace mediasdk
