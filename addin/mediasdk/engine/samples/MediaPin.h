#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/RefCounted.h"

namespace mediasdk {

class PinUpstream;

// What feeds a pin: a counted object that is told when the pin lets go of it.
class MediaPinPeer : public kernel::RefCounted {
public:
    virtual void peerDetached(PinUpstream* pin) = 0;
};

// The view of a pin its peer calls.
class PinUpstream {
public:
    virtual ~PinUpstream() = default;
    virtual void setPeer(MediaPinPeer* peer) = 0;
};

// The view of a pin the stage it feeds calls, and what a pin calls on the stage it feeds.
class PinDownstream {
public:
    virtual ~PinDownstream() = default;
    virtual bool link(PinDownstream* target) = 0;
    // Told by the stage feeding this one: upstream is that stage's view, or null when it detaches.
    virtual void attachUpstream(PinDownstream* upstream) = 0;
};

// The joining point of a pipeline stage: one counted upstream peer and one uncounted downstream
// link target. Peers and links of one pin change on the thread that builds or tears down the
// pipeline; the pin takes no lock.
class MediaPin : public MediaComponent, public Releasable, public PinUpstream, public PinDownstream {
public:
    MediaPin() = default;
    // Tells the peer it is dropped, leaves the engine's registry, then lets go of the peer.
    ~MediaPin() override;

    MediaPin* self() { return this; }
    // Detaches the old target and attaches the new one (either may be null); true.
    bool link(PinDownstream* target) override;
    // Holds newPeer and tells a replaced old peer (kept alive while it hears it).
    void setPeer(MediaPinPeer* newPeer) override;

    // Deletes the pin.
    void recycle() override { delete this; }

    PinDownstream* linkTarget() const { return m_linkTarget; }
    MediaPinPeer* peer() const { return m_peer; }
    int32_t* referenceCount() { return &m_referenceCount; }

private:
    int32_t m_referenceCount = 0;
    PinDownstream* m_linkTarget = nullptr;
    MediaPinPeer* m_peer = nullptr;
};

}  // namespace mediasdk
