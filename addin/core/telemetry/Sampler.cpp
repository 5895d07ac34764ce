#include "core/telemetry/Sampler.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "core/telemetry/SamplerSampleRecord.h"
#include "core/telemetry/TelemetrySession.h"

namespace {

void ReleaseArray(TlmByteArray* array) {
    if (array != nullptr) array->Release();
}

}  // namespace

uint32_t SamplerMethodTable::Find(const void* method) const {
    const auto key = reinterpret_cast<uintptr_t>(method);
    const uint32_t mask = capacity() - 1;
    uint32_t index = Start(key, mask);
    for (uint32_t step = 1; step <= capacity(); ++step) {
        const Slot& slot = m_slots[index];
        if (slot.key == kEmpty) return 0;
        if (slot.key == key) return slot.id;
        index = (index + step) & mask;
    }
    return 0;
}

void SamplerMethodTable::Insert(const void* method, uint32_t id) {
    if (4 * static_cast<uint64_t>(m_count) >= 3 * static_cast<uint64_t>(capacity())) Rebuild();
    Place(reinterpret_cast<uintptr_t>(method), id);
}

void SamplerMethodTable::Place(uintptr_t key, uint32_t id) {
    const uint32_t mask = capacity() - 1;
    uint32_t index = Start(key, mask);
    uint32_t reuse = UINT32_MAX;
    for (uint32_t step = 1; step <= capacity(); ++step) {
        Slot& slot = m_slots[index];
        if (slot.key == kDeleted && reuse == UINT32_MAX) reuse = index;
        if (slot.key == kEmpty) break;
        index = (index + step) & mask;
    }
    if (reuse != UINT32_MAX) {
        index = reuse;
        --m_deleted;
    }
    m_slots[index] = Slot{key, id};
    ++m_count;
}

void SamplerMethodTable::Rebuild() {
    uint32_t slots = capacity();
    if (slots < 2 * m_count) {
        slots *= 2;
    } else if (slots > kInitialSlots && slots > 5 * m_count) {
        slots /= 2;
    }
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    m_count = 0;
    m_deleted = 0;
    for (const Slot& slot : old) {
        if (slot.key != kEmpty && slot.key != kDeleted) Place(slot.key, slot.id);
    }
}

Sampler::Sampler(SampledCore* core)
    : m_core(core), m_methodNames(new TlmByteArray(), ReleaseArray), m_histogram(kHistogramSize),
      m_tickTimes(kMaxTickTimes) {}

Sampler::~Sampler() { Stop(); }

void Sampler::Start(TelemetrySession* session, bool runThread) {
    m_session = session;
    if (session == nullptr || m_started) return;
    m_buffer = std::make_unique<Buffer>();
    m_lastMedian = 0;
    m_core->SetSampleRequested(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingTicks = 0;
        m_totalTicks = 0;
        m_tickTimes[0] = session->GetTime();
        m_tickIndex = 1;
        m_minInterval = ~uint64_t{0};
        m_maxInterval = 0;
        std::fill(m_histogram.begin(), m_histogram.end(), 0);
    }
    m_previousTotalTicks = 0;
    m_lastFlushTime = session->GetTime();
    if (runThread) {
        m_run = true;
        m_thread = std::thread([this] { TickThreadMain(); });
    }
    m_started = true;
}

void Sampler::TickThreadMain() {
    pthread_setname_np(pthread_self(), "SamplerTick");
    while (m_run.load()) {
        // A plain 1 ms sleep per round, no catch-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_run.load()) break;
        Tick();
    }
}

void Sampler::Stop() {
    if (m_started) {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
        m_buffer.reset();
        m_started = false;
    }
    m_core->SetSampleRequested(false);
}

void Sampler::Tick() {
    // The session's clock reads only the session's start time; it takes no lock that the VM
    // thread could hold while waiting for this one.
    uint64_t t = m_session != nullptr ? m_session->GetTime() : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_core->SetSampleRequested(true);
    ++m_pendingTicks;
    ++m_totalTicks;
    uint32_t previousIndex = m_tickIndex == 0 ? kMaxTickTimes - 1 : m_tickIndex - 1;
    uint64_t previous = m_tickTimes[previousIndex];
    uint64_t interval = t >= previous ? t - previous : 0;
    if (m_tickIndex >= kMaxTickTimes) m_tickIndex = 0;
    m_tickTimes[m_tickIndex++] = t;
    m_minInterval = std::min(m_minInterval, interval);
    m_maxInterval = std::max(m_maxInterval, interval);
    ++m_histogram[std::min<uint64_t>(interval, kHistogramSize - 1)];
}

uint64_t Sampler::totalTicks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalTicks;
}

uint32_t Sampler::MethodId(const void* method) {
    if (uint32_t known = m_methodIds.Find(method); known != 0) return known;
    uint32_t id = m_nextMethodId++;
    m_methodIds.Insert(method, id);
    std::string name = m_core->MethodName(method);
    m_methodNames->Write(reinterpret_cast<const uint8_t*>(name.c_str()), static_cast<uint32_t>(name.size() + 1));
    return id;
}

void Sampler::FlushForWorker() {
    Flush();
    if (!m_core->IsPrimordial() && m_session != nullptr) {
        m_session->WriteTime(".player.workerpoll");
        m_core->RunConnectionStep();
    }
}

void Sampler::OnSample() {
    if (!m_started || !m_buffer) {
        m_core->SetSampleRequested(false);
        return;
    }
    int32_t frames = m_core->CaptureStack(m_stackScratch, kMaxStack + 1);
    if (frames <= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_core->SetSampleRequested(false);
        m_pendingTicks = 0;
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    uint32_t n = m_pendingTicks;
    m_core->SetSampleRequested(false);
    m_pendingTicks = 0;
    uint32_t f = std::min(n, kMaxTickTimes);
    if (m_buffer->tickTimeCount + f > kMaxTickTimes) {
        lock.unlock();
        FlushForWorker();
        lock.lock();
        n += m_pendingTicks;
        m_pendingTicks = 0;
        f = std::min(n, kMaxTickTimes);
    }
    // The f most recent tick times, oldest first.
    for (uint32_t i = 0; i < f; ++i) {
        uint32_t back = f - i;  // 1 is the newest
        uint32_t index = (m_tickIndex + kMaxTickTimes - back) % kMaxTickTimes;
        m_buffer->tickTimes[m_buffer->tickTimeCount + i] = m_tickTimes[index];
    }
    m_buffer->tickTimeCount += f;
    lock.unlock();

    if (m_buffer->recordCount >= kMaxRecords) FlushForWorker();
    SampleRecord& record = m_buffer->records[m_buffer->recordCount++];
    int32_t depth = std::min(frames, kMaxStack);
    for (int32_t i = 0; i < depth; ++i) record.stack[i] = MethodId(m_stackScratch[i]);
    if (frames > kMaxStack) record.stack[kMaxStack - 1] = 0xffffffffu;
    record.depth = static_cast<uint32_t>(depth);
    record.ticks = n;
    record.time = m_session->GetTime();
    if (m_buffer->recordCount >= kMaxRecords) {
        FlushForWorker();
    } else if (record.time > m_lastFlushTime + kFlushIntervalUs) {
        FlushForWorker();
    }
}

void Sampler::Flush() {
    if (!m_buffer || m_session == nullptr) return;
    uint64_t now = m_session->GetTime();
    uint64_t previous = m_lastFlushTime;
    m_lastFlushTime = now;
    if (m_buffer->recordCount == 0) return;
    uint32_t tickCursor = 0;
    for (uint32_t r = 0; r < m_buffer->recordCount; ++r) {
        const SampleRecord& record = m_buffer->records[r];
        uint32_t count = std::min(record.ticks, kMaxTickTimes);
        count = std::min(count, m_buffer->tickTimeCount - tickCursor);
        if (m_session->active()) {
            SamplerSampleRecord sample;
            sample.time = record.time;
            sample.numticks = record.ticks;
            sample.ticktimes = count > 0 ? &m_buffer->tickTimes[tickCursor] : nullptr;
            sample.tickTimeCount = count;
            sample.callstack = record.stack;
            sample.depth = record.depth;
            m_session->WriteObjectMetric(SamplerSampleRecord::kMetricName, &sample, false);
        }
        tickCursor += count;
    }
    m_buffer->recordCount = 0;
    m_buffer->tickTimeCount = 0;

    if (m_methodNames->length() > 0) {
        if (m_session->active()) {
            m_session->WriteBytesValue(".sampler.methodNameMap", m_methodNames->data(), m_methodNames->length());
        }
        m_methodNames->Clear();
    }

    uint64_t totalTicks = 0;
    uint64_t median = 1000;
    uint64_t maxInterval = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        totalTicks = m_totalTicks;
        if (totalTicks > 100) {
            uint64_t sum = 0;
            median = 0;
            for (uint64_t i = std::min<uint64_t>(m_minInterval, kHistogramSize - 1); i < kHistogramSize; ++i) {
                sum += m_histogram[i];
                if (sum * 2 >= totalTicks) {
                    median = i;
                    break;
                }
            }
        }
        maxInterval = m_maxInterval;
        m_maxInterval = 0;
    }
    if (median != 0 && median != m_lastMedian) {
        if (m_session->active()) m_session->WriteValue(".sampler.medianInterval", median);
        m_lastMedian = median;
    }
    uint64_t ticks = totalTicks - m_previousTotalTicks;
    uint64_t average = ticks == 0 ? 0 : (now - previous) / ticks;
    m_previousTotalTicks = totalTicks;
    if (m_session->active()) {
        m_session->WriteValue(".sampler.averageInterval", average);
        m_session->WriteValue(".sampler.maxInterval", maxInterval);
    }
}

uint64_t Sampler::MemorySize() const {
    uint64_t size = 121328 + 16 * static_cast<uint64_t>(m_methodIds.capacity());
    if (m_methodNames) size += 128 + m_methodNames->capacity();
    if (m_buffer) size += 608016;
    return size;
}

int32_t Sampler::CallDepth() const {
    if (m_core == nullptr) return 0;
    // Counted up to kMaxStack, and kMaxStack + 1 for any deeper stack.
    const void* scratch[kMaxStack];
    return m_core->CaptureStack(scratch, kMaxStack);
}
