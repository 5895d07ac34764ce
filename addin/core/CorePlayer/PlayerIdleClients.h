#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Something the player services from its idle step (a loader bridge, for instance).
class PlayerIdleClient {
public:
    virtual ~PlayerIdleClient() = default;
    // True when the client wants to be serviced again soon.
    virtual bool Service() = 0;
    // The two notices the player's display code sends its idle clients.
    virtual void DisplayNotice(int32_t /*which*/) {}
};

// The player's idle clients. A client is never called with the list's lock held, and removing one
// waits until another thread's call into it has returned, so a client that removes itself may be
// destroyed right after.
class PlayerIdleClients {
public:
    static constexpr int32_t kFirstNotice = 1;
    static constexpr int32_t kSecondNotice = 2;

    void Add(PlayerIdleClient* client);
    // Removes every entry of the client; a call from inside the client's own Service does not wait.
    void Remove(PlayerIdleClient* client);
    // Each client in order; true when any of them asked to be serviced again soon.
    bool ServiceAll();
    void NotifyAll(int32_t which);
    size_t Count() const;

private:
    template <typename Call>
    bool ForEach(Call call);

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::vector<PlayerIdleClient*> m_clients;
    // The client a thread is calling now, and that thread.
    PlayerIdleClient* m_busy = nullptr;
    std::thread::id m_busyThread;
};
