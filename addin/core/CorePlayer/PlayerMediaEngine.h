#pragma once
// The player's media engine: the network session that its SDK players, item configurations and
// the native loading bridge share, marked by the player's media host object (the session's
// owner). Made on first use by CorePlayer::GetMediaEngine through the hook of the library that
// builds it; gone with the player's shutdown.

namespace mediasdk {
class NetworkSession;
class SessionOwner;
}  // namespace mediasdk

class PlayerMediaEngine {
public:
    virtual ~PlayerMediaEngine() = default;
    // The engine's session, owned by the media host; it lives as long as this engine.
    virtual mediasdk::NetworkSession* session() const = 0;
    // What the SDK's players and configurations are handed to find the player's session.
    virtual mediasdk::SessionOwner* mediaHost() = 0;
};
