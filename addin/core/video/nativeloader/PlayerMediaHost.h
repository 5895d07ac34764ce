#pragma once
// The media host object of one player: the owner that marks the player's network session, so
// that the SDK's players, their ad requests and the native loading bridge find that session
// (its cookies, User-Agent and headers) through it.

#include <atomic>
#include <memory>

#include "mediasdk/net/NetworkSession.h"

class PlayerMediaHost final : public mediasdk::SessionOwner {
public:
    PlayerMediaHost() = default;
    PlayerMediaHost(const PlayerMediaHost&) = delete;
    PlayerMediaHost& operator=(const PlayerMediaHost&) = delete;

    // The player's version text: the session's User-Agent is it, "; " and the SDK's token.
    mediasdk::kernel::UTF8String userAgentPrefix() override;
    // None: every request of the session is made by its own platform reader.
    mediasdk::HttpReader* createReader(mediasdk::HttpConnectionListener*, const mediasdk::RequestHandle&) override {
        return nullptr;
    }
    // Redirects stay on the web (http and https); a redirect elsewhere (a file, another scheme)
    // is refused, and so is every one once the player has gone.
    void redirectRequested(const mediasdk::URLHandle& from, const mediasdk::URLHandle& to,
                           mediasdk::HttpReader* reader) override;
    void dropReader(mediasdk::HttpReader*) override {}

    // The player shut down: redirects still in flight are refused.
    void PlayerGone() { m_playerGone.store(true); }
    // A host its player let go: reader threads of sessions that outlive the player may still hold
    // its address, so it is kept (refusing redirects) for the rest of the process.
    static void Retire(std::unique_ptr<PlayerMediaHost> host);

private:
    std::atomic<bool> m_playerGone{false};
};
