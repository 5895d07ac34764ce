#include "core/CorePlayer/PlayerIdleClients.h"

#include <algorithm>

void PlayerIdleClients::Add(PlayerIdleClient* client) {
    if (client == nullptr) return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_clients.push_back(client);
}

void PlayerIdleClients::Remove(PlayerIdleClient* client) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [&] { return m_busy != client || m_busyThread == std::this_thread::get_id(); });
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

size_t PlayerIdleClients::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_clients.size();
}

template <typename Call>
bool PlayerIdleClients::ForEach(Call call) {
    bool any = false;
    std::unique_lock<std::mutex> hold(m_lock);
    // A client walking the list from inside its own call would wait for itself.
    if (m_busy != nullptr && m_busyThread == std::this_thread::get_id()) return false;
    // The clients as they are now; one removed meanwhile is skipped, one added waits for the next walk.
    const std::vector<PlayerIdleClient*> clients = m_clients;
    for (PlayerIdleClient* client : clients) {
        // One caller at a time walks the list (the player's thread, in practice).
        m_idle.wait(hold, [&] { return m_busy == nullptr; });
        if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) continue;
        m_busy = client;
        m_busyThread = std::this_thread::get_id();
        hold.unlock();
        any |= call(client);
        hold.lock();
        m_busy = nullptr;
        m_busyThread = std::thread::id();
        m_idle.notify_all();
    }
    return any;
}

bool PlayerIdleClients::ServiceAll() {
    return ForEach([](PlayerIdleClient* client) { return client->Service(); });
}

void PlayerIdleClients::NotifyAll(int32_t which) {
    ForEach([which](PlayerIdleClient* client) {
        client->DisplayNotice(which);
        return false;
    });
}
