#pragma once
// One script world of a worker: its own engine and heap on its own VMThread, counted outside
// every heap. The player's isolate class derives from it and supplies the thread body. The state
// numbers are stored and shown to scripts, so they never change.

#include <atomic>
#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapHashTable.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/threads/VMThread.h"
#include "vm/threads/WaitNotifyMonitor.h"

class Aggregate;
class ByteArray;
class ChannelItem;
class ConditionMonitor;
class WorkerHost;
class ZvmCore;

// Property names as UTF-8 bytes.
struct SharedPropertyKey {
    char* bytes = nullptr;
    uint32_t length = 0;
};

// Name -> channel item. The table owns both the key copies and the items.
class SharedPropertyTable : public FixedHeapHashTable<SharedPropertyKey, ChannelItem*> {
public:
    static constexpr uint32_t kInitialBuckets = 127;
    SharedPropertyTable() : FixedHeapHashTable(kInitialBuckets) {}
    ~SharedPropertyTable() override { clear(); }

protected:
    uint32_t hash(const SharedPropertyKey& key) const override;
    bool equals(const SharedPropertyKey& a, const SharedPropertyKey& b) const override;
    void destroyItem(SharedPropertyKey& key, ChannelItem*& item) override;
};

class Isolate : public Runnable, public FixedHeapRCObject {
public:
    enum State : int32_t {
        kNone = 0,
        kNew = 1,
        kCanStart = 2,
        kStarting = 3,
        kRunning = 4,
        kFinishing = 5,
        kTerminated = 6,
        kFailed = 7,
        kAborted = 8,
        kException = 9,
    };

    Isolate(int32_t id, int32_t parentId, Aggregate* aggregate);

    // The thread's first call: runs doRun unless the isolate was told to stop before.
    void run() override;
    void destroy() override;

    // Copies the program bytes; a later copy replaces the earlier one.
    void setCode(const ByteArray* program);
    void setCode(const uint8_t* bytes, uint32_t length);
    // Set by the first start of its Worker: a second one is refused.
    bool started() const { return m_started.load(); }
    void markStarted() { m_started.store(true); }
    const uint8_t* code() const { return m_codeBuffers != nullptr ? m_codeBuffers[0].bytes : nullptr; }
    uint32_t codeLength() const { return m_codeBuffers != nullptr ? m_codeBuffers[0].length : 0; }

    // The script Worker object for this isolate in the caller's world.
    virtual Atom newWorkerObject(WorkerHost& host) = 0;
    virtual bool hasFinished() { return state() > kFinishing; }
    virtual void stopRunLoop() {}
    // The thread body.
    virtual void doRun() = 0;
    // Called under the aggregate's lock.
    virtual void stateChanged(int32_t) {}
    virtual void releaseResources();
    // Null for undefined (nothing is sent); otherwise an item the caller owns.
    virtual ChannelItem* makeChannelItem(WorkerHost& host, Atom value);

    // Sets `interrupted`; wakes nobody.
    void interrupt();
    // Wakes the wait the isolate's thread is in, as an interruption does.
    void wakeWaiter();

    int32_t id() const { return m_id; }
    int32_t parentId() const { return m_parentId.load(); }
    void setParentId(int32_t id) { m_parentId.store(id); }
    bool isPrimordial() const;
    bool isInterrupted() const { return m_interrupted.load(); }
    bool hasFailed() const { return m_failed.load(); }
    int32_t state() const { return m_state.load(); }
    ZvmCore* core() const { return m_core.load(); }
    Aggregate* aggregate() const { return m_aggregate.get(); }

    // Shared properties, by the UTF-8 bytes of the name. Setting null removes the property; the
    // table owns `item` afterwards.
    void setSharedProperty(const char* name, uint32_t length, ChannelItem* item);
    // Undefined when absent; each read makes a fresh value. A reader error is thrown on.
    Atom getSharedProperty(const char* name, uint32_t length, WorkerHost& host);

    WaitNotifyMonitor& interruptLock() { return m_interruptLock; }
    // Under the interrupt lock.
    void setWaitingMonitor(ConditionMonitor* monitor) { m_waitingMonitor = monitor; }

protected:
    ~Isolate() override;

private:
    friend class Aggregate;
    struct CodeBuffer {
        uint8_t* bytes;
        uint32_t length;
    };

    void freeCode();

    CodeBuffer* m_codeBuffers = nullptr;
    int32_t m_codeBufferCount = 0;
    const int32_t m_id;
    std::atomic<int32_t> m_parentId;
    WaitNotifyMonitor m_propertiesLock;
    SharedPropertyTable m_sharedProperties;
    std::atomic<ZvmCore*> m_core{nullptr};
    ConditionMonitor* m_waitingMonitor = nullptr;  // guarded by m_interruptLock
    WaitNotifyMonitor m_interruptLock;
    FixedHeapRef<Aggregate> m_aggregate;
    std::atomic<int32_t> m_state{kNew};  // written under the aggregate's lock
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_started{false};
};
