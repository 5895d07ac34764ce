#pragma once
// The network-change detector of the core globals (made by the first player's start-up, gone
// with the last player): the platform's detector watches the machine's network and calls
// OnNetworkChange on the player's thread after each change.

class CorePlayer;

class NetworkChangeDetector {
public:
    explicit NetworkChangeDetector(CorePlayer* player = nullptr) : m_player(player) {}
    virtual ~NetworkChangeDetector() = default;
    NetworkChangeDetector(const NetworkChangeDetector&) = delete;
    NetworkChangeDetector& operator=(const NetworkChangeDetector&) = delete;

    // The player whose connections are told (null: none, while no player is held).
    void SetPlayer(CorePlayer* player) { m_player = player; }
    CorePlayer* player() const { return m_player; }

    // Starts watching; false when the platform cannot tell changes.
    virtual bool Start() { return false; }

    // The player's thread: the player's connections with an open server connection are told
    // "NetConnection.Connect.NetworkChange".
    void OnNetworkChange();

private:
    CorePlayer* m_player;
};
