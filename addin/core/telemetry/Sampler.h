#pragma once
// The statistical profiler of script code. A tick thread ("SamplerTick") wakes every millisecond
// and only flags the script core; at its next method boundary the core calls OnSample on its own
// thread, which walks the call stack once for all the ticks since the last sample. Samples, the
// table of new method names and three statistics of the tick intervals go out at each Flush.
//
// Locks: mutex guards the tick data shared with the tick thread; it is never held while the
// session is written (the session takes its own mutex).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TelemetrySession;
class TlmByteArray;

// What the sampler needs of a script core.
class SampledCore {
public:
    virtual ~SampledCore() = default;
    // Set from the tick thread, read and cleared by the core's thread.
    virtual void SetSampleRequested(bool requested) = 0;
    // The method identities of the script frames, innermost first, up to max; the number of
    // frames, counted up to max + 1.
    virtual int32_t CaptureStack(const void** methods, int32_t max) = 0;
    virtual std::string MethodName(const void* method) = 0;
    // The player's main core (a background worker's core is not).
    virtual bool IsPrimordial() const = 0;
    // A worker has no frame loop: the telemetry connection's per-frame step.
    virtual void RunConnectionStep() {}
};

// A method's identity to its id: open addressing, 16 slots at first, a power of two. A probe
// moves 1, then 2, then 3 ... slots on from the previous one; before an insert that would fill
// three quarters of the slots the table is laid out again (twice as large when below twice the
// live keys, half as large when above 16 and more than five times them).
class SamplerMethodTable {
public:
    SamplerMethodTable() : m_slots(kInitialSlots) {}
    // 0 when the method has no id.
    uint32_t Find(const void* method) const;
    void Insert(const void* method, uint32_t id);
    uint32_t capacity() const { return static_cast<uint32_t>(m_slots.size()); }
    uint32_t count() const { return m_count; }

private:
    static constexpr uint32_t kInitialSlots = 16;
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kDeleted = 1;
    struct Slot {
        uintptr_t key = kEmpty;
        uint32_t id = 0;
    };
    static uint32_t Start(uintptr_t key, uint32_t mask) {
        return static_cast<uint32_t>((key << 29) ^ (key >> 3)) & mask;
    }
    void Rebuild();
    void Place(uintptr_t key, uint32_t id);

    std::vector<Slot> m_slots;
    uint32_t m_count = 0;
    uint32_t m_deleted = 0;
};

class Sampler {
public:
    static constexpr int32_t kMaxStack = 128;
    static constexpr uint32_t kMaxRecords = 1000;
    static constexpr uint32_t kMaxTickTimes = 10000;
    static constexpr uint32_t kHistogramSize = 5000;
    static constexpr uint64_t kFlushIntervalUs = 1000000;

    struct SampleRecord {
        uint32_t stack[kMaxStack];
        uint32_t depth;
        uint32_t ticks;
        uint64_t time;
    };

    explicit Sampler(SampledCore* core);
    virtual ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // runThread false leaves the ticks to the caller (tests drive Tick themselves).
    void Start(TelemetrySession* session, bool runThread = true);
    virtual void OnSample();
    virtual void Flush();
    virtual void Stop();
    virtual uint64_t MemorySize() const;
    int32_t CallDepth() const;
    void Tick();

    bool started() const { return m_started; }
    uint32_t recordCount() const { return m_buffer ? m_buffer->recordCount : 0; }
    uint64_t totalTicks();
    uint32_t nextMethodId() const { return m_nextMethodId; }
    uint32_t methodTableCapacity() const { return m_methodIds.capacity(); }

private:
    struct Buffer {
        SampleRecord records[kMaxRecords];
        uint32_t recordCount = 0;
        uint64_t tickTimes[kMaxTickTimes];
        uint32_t tickTimeCount = 0;
    };

    void TickThreadMain();
    void FlushForWorker();
    uint32_t MethodId(const void* method);

    SampledCore* m_core;
    TelemetrySession* m_session = nullptr;
    std::unique_ptr<TlmByteArray, void (*)(TlmByteArray*)> m_methodNames;
    SamplerMethodTable m_methodIds;
    uint32_t m_nextMethodId = 1;
    const void* m_stackScratch[kMaxStack + 1] = {};
    std::unique_ptr<Buffer> m_buffer;
    bool m_started = false;
    std::mutex m_mutex;
    // Guarded by m_mutex:
    uint32_t m_pendingTicks = 0;
    uint64_t m_totalTicks = 0;
    uint64_t m_minInterval = ~uint64_t{0};
    uint64_t m_maxInterval = 0;
    std::vector<uint64_t> m_histogram;
    std::vector<uint64_t> m_tickTimes;
    uint32_t m_tickIndex = 0;
    // The VM thread's own:
    uint64_t m_lastMedian = 0;
    uint64_t m_lastFlushTime = 0;
    uint64_t m_previousTotalTicks = 0;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};
