#include "mediasdk/engine/samples/MediaPin.h"

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

MediaPin::~MediaPin() {
    if (m_peer != nullptr) m_peer->peerDetached(this);
    if (m_engine != nullptr) m_engine->unregisterComponent(this);
    if (m_peer != nullptr) m_peer->release();
}

bool MediaPin::link(PinDownstream* target) {
    if (target == m_linkTarget) return true;
    if (m_linkTarget != nullptr) m_linkTarget->attachUpstream(nullptr);
    m_linkTarget = target;
    if (target != nullptr) target->attachUpstream(this);
    return true;
}

void MediaPin::setPeer(MediaPinPeer* newPeer) {
    MediaPinPeer* old = m_peer;
    if (old != nullptr) old->addRef();
    if (newPeer != nullptr) newPeer->addRef();
    if (old != nullptr) old->release();
    m_peer = newPeer;
    if (old != nullptr) {
        if (old != newPeer) old->peerDetached(this);
        old->release();
    }
}

}  // namespace mediasdk
