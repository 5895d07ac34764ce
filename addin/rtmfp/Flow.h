#pragma once

#include <sys/socket.h>

#include "rtmfp/RateMeter.h"

class Certificate;
class Instance;
class RtmfpListener;
class Session;

// What send and receive flows share: instance, session, listener, kind, user context and the
// traffic statistics (byte rate and delivery ratio).
class Flow : public RtmfpObject {
public:
    explicit Flow(Instance* instance);
    ~Flow() override;

    virtual bool isOpen() const { return false; }
    virtual void close() {}
    virtual double nominalRatio() const { return 1.0; }
    virtual void onSessionGone() {}
    // The session's far address moved: an open flow tells its owner.
    void onFarAddressChanged();

    Instance* instance() const { return m_instance; }
    Session* session() const { return m_session; }
    RtmfpListener* listener() const { return m_listener; }
    bool setListener(RtmfpListener* listener);
    int32_t signatureKind() const { return m_kind; }
    void setSignatureKind(int32_t kind) { m_kind = kind; }
    void* userContext() const { return m_userContext; }
    void setUserContext(void* context) { m_userContext = context; }

    // Session accessors: 0 or nothing without a session.
    uint32_t farSockaddr(void* buffer, uint32_t* length) const;
    const Certificate* farCertificate() const;
    void setSessionRetransmitLimit(uint32_t ms);
    void setSessionKeepalivePeriod(uint32_t ms);
    uint32_t sessionSmoothedRtt() const;
    uint32_t sessionMrto() const;
    uint32_t nearNonce(uint8_t* buffer, uint32_t length) const;
    uint32_t farNonce(uint8_t* buffer, uint32_t length) const;

    // Statistics.
    void noteTraffic(uint64_t bytes, uint32_t delivered, uint32_t lost, uint32_t now);
    double rate(uint32_t now) const { return m_meter.rate(now); }
    double deliveryRatio(uint32_t now) const;
    void setRateWindow(uint32_t ms) { m_meter.setWindow(ms); }
    uint64_t totalBytes() const { return m_totalBytes; }
    uint32_t deliveredCount() const { return m_delivered; }
    uint32_t lostCount() const { return m_lost; }

protected:
    void setSession(Session* session);

    Instance* m_instance;
    Session* m_session = nullptr;
    RtmfpListener* m_listener;
    int32_t m_kind = 0;
    void* m_userContext = nullptr;
    RateMeter m_meter;
    uint32_t m_delivered = 0;
    uint32_t m_lost = 0;
    double m_ratio = 1.0;
    uint64_t m_totalBytes = 0;
};

// Closes a flow its owner holds and leaves the owner's pointer null: the flow forgets its user
// context (it calls the owner no more), closes, and gives up the owner's reference.
template <class SomeFlow>
void closeOwnedFlow(SomeFlow*& flow) {
    if (flow == nullptr) return;
    SomeFlow* closing = flow;
    flow = nullptr;
    closing->setUserContext(nullptr);
    closing->close();
    closing->release();
}
