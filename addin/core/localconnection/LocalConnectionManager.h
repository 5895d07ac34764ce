#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LcExchange;
struct LcSecurityNotice;

// A connection on which script receives calls: its name in the block and where messages go.
class LcListener {
public:
    LcListener(std::string name, int32_t creationSandbox, int32_t contextSandbox)
        : m_name(std::move(name)), m_creationSandbox(creationSandbox), m_contextSandbox(contextSandbox) {}
    virtual ~LcListener() = default;
    LcListener(const LcListener&) = delete;
    LcListener& operator=(const LcListener&) = delete;

    // The script object that receives, null once it has gone.
    virtual const void* GetOwner() const = 0;
    // "3" for a legacy-script listener, "4" for a script-VM listener.
    virtual char GetVersionChar() const = 0;
    // Called with no lock held. A listener that refuses a sender across the local-file boundary
    // fills notice; the manager shows it once its tick's send is done.
    virtual void Receive(const uint8_t* bytes, size_t length, LcSecurityNotice* notice) = 0;

    const std::string& GetName() const { return m_name; }
    int32_t creationSandbox() const { return m_creationSandbox; }
    int32_t contextSandbox() const { return m_contextSandbox; }

private:
    std::string m_name;
    int32_t m_creationSandbox;
    int32_t m_contextSandbox;
};

// An outgoing message and what its sender found out about the target when it built it.
class LcMessage {
public:
    LcMessage(std::vector<uint8_t> bytes, int32_t foundVersion, int32_t senderDwzVersion, int32_t senderSandbox)
        : m_bytes(std::move(bytes)), m_foundVersion(foundVersion), m_senderDwzVersion(senderDwzVersion),
          m_senderSandbox(senderSandbox) {}
    virtual ~LcMessage() = default;
    LcMessage(const LcMessage&) = delete;
    LcMessage& operator=(const LcMessage&) = delete;

    // Called with no lock held, once, when the block took or refused the message.
    virtual void ReportStatus(bool succeeded) = 0;

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    int32_t foundVersion() const { return m_foundVersion; }
    int32_t senderDwzVersion() const { return m_senderDwzVersion; }
    int32_t senderSandbox() const { return m_senderSandbox; }

private:
    std::vector<uint8_t> m_bytes;
    int32_t m_foundVersion;
    int32_t m_senderDwzVersion;
    int32_t m_senderSandbox;
};

// One player's local connections of one block kind: its listeners and its queue of outgoing
// messages, moved through the block one message each way per idle tick.
class LocalConnectionManager {
public:
    // The exchange is the block this manager uses; it outlives the manager.
    explicit LocalConnectionManager(LcExchange* exchange) : m_exchange(exchange) {}
    ~LocalConnectionManager();
    LocalConnectionManager(const LocalConnectionManager&) = delete;
    LocalConnectionManager& operator=(const LocalConnectionManager&) = delete;

    // Frees the script objects no one holds any more, so that dead connections give up their
    // names: round kReapRound the cheap reap, kCollectRound a full collection. Set by the engine
    // whose objects can die while the player runs; runs with the block locked and must not call
    // back into this manager.
    static constexpr int32_t kReapRound = 0;
    static constexpr int32_t kCollectRound = 1;
    std::function<void(int32_t round)> reclaimOwners;
    // Shows the local-security notice a listener left in its tick (after the tick's send), with
    // no lock held. Unset: notices are dropped.
    std::function<void(const LcSecurityNotice& notice)> showNotice;

    // False when a listener of the same owner exists or the name is taken (also after the dead
    // owners were reclaimed). Without a block the listener is kept unregistered (it never
    // receives) and the answer is true.
    bool AddListener(std::unique_ptr<LcListener> listener);
    bool RemoveListener(const void* owner);
    int32_t GetListenerVersion(const char* name, int32_t sandbox);
    void Enqueue(std::unique_ptr<LcMessage> message);
    bool SendNext();
    // One tick: drop dead listeners, expire a stale message, take a message for a listener of
    // ours, send the head of the queue. True when something moved or the lock was taken to send.
    bool Idle();
    void Teardown();

    bool HasListeners() const { return !m_listeners.empty(); }
    bool HasQueuedMessages() const { return !m_queue.empty(); }
    // Pacing: the player should wake at 60 Hz while messages wait to leave, or while listeners
    // wait and something moved less than one such period ago; else the frame rate serves them.
    static constexpr double kFastPeriodMs = 1000.0 / 60;
    void NoteActivity(int32_t nowMs) {
        m_lastActivityMs = nowMs;
        m_hadActivity = true;
    }
    bool WantsFastWakeUps(int32_t nowMs) const;

private:
    // With the lock held: the names of listeners whose owners have gone leave the block.
    void DropDeadListeners();

    LcExchange* m_exchange;
    // Shared so that a listener whose Receive closes its own connection lives to the end of the call.
    std::vector<std::shared_ptr<LcListener>> m_listeners;  // newest first
    std::vector<std::unique_ptr<LcMessage>> m_queue;       // oldest first
    int32_t m_lastActivityMs = 0;
    bool m_hadActivity = false;
};
