#pragma once
// A player's network session for tests: a session of its own, owned by a stand-in player whose
// key the code under test is given, with its own User-Agent. The default session is made first,
// so that the player's is not taken for it; both are let go at the end.

#include "mediasdk/net/NetworkSession.h"

namespace mediasdk::testing {

class PlayerSession {
public:
    explicit PlayerSession(const char* userAgent)
        : m_fallback(NetworkSession::acquire(false, nullptr)), m_session(NetworkSession::acquire(true, nullptr)) {
        m_session->setOwner(&m_owner);
        m_session->setUserAgent(kernel::ASCIIString::fromCString(userAgent));
    }
    ~PlayerSession() {
        m_session->setOwner(nullptr);
        m_session->release();
        m_fallback->release();
    }
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // The owner key that names the session.
    SessionOwner* key() { return &m_owner; }

private:
    struct Owner final : SessionOwner {
        kernel::UTF8String userAgentPrefix() override { return kernel::UTF8String::fromCString("player"); }
        HttpReader* createReader(HttpConnectionListener*, const RequestHandle&) override { return nullptr; }
    };
    Owner m_owner;
    NetworkSession* m_fallback;
    NetworkSession* m_session;
};

}  // namespace mediasdk::testing
