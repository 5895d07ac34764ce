#include "core/IntervalMgr.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/PlayerTrace.h"

namespace {

constexpr size_t kDecimalNameSize = 16;

const void* KeyOf(int32_t id) { return reinterpret_cast<const void*>(static_cast<intptr_t>(id)); }

void DecimalName(int32_t id, char (&name)[kDecimalNameSize]) { std::snprintf(name, sizeof name, "%d", id); }

}  // namespace

IntervalMgr::RecordTable::~RecordTable() { ReleaseAll(); }

void IntervalMgr::RecordTable::ReleaseEntry(const void*, void* value) { delete static_cast<IntervalRecord*>(value); }

IntervalMgr::IntervalMgr(IntervalHost* host, IntervalNameTable* names) : m_host(host), m_names(names) {}

IntervalMgr::~IntervalMgr() = default;

int32_t IntervalMgr::Register(IntervalRecord* record) {
    const auto id = static_cast<int32_t>(m_nextId);
    m_nextId += 1;
    record->id = id;
    record->round = m_round;
    m_table.Insert(KeyOf(id), record);
    if (m_names != nullptr) {
        char name[kDecimalNameSize];
        DecimalName(id, name);
        m_names->Add(name, record);
    }
    if (m_fastCountFrameInterval == m_host->FrameInterval() && IsFast(*record)) ++m_fastCount;
    return id;
}

IntervalRecord* IntervalMgr::Find(int32_t id) const {
    void* value = nullptr;
    return m_table.Lookup(KeyOf(id), &value) ? static_cast<IntervalRecord*>(value) : nullptr;
}

double IntervalMgr::EffectivePeriod(const IntervalRecord& record) const {
    return m_host->TickMode60Hz() ? std::max(record.period, kTickInterval) : record.period;
}

bool IntervalMgr::IsFast(const IntervalRecord& record) const {
    return EffectivePeriod(record) < m_host->FrameInterval();
}

template <class Function>
void IntervalMgr::ForEachRecord(Function&& function) {
    std::vector<IntervalRecord*> records;
    records.reserve(static_cast<size_t>(m_table.count()));
    m_table.ForEach(
        [](void* value, void* user) {
            static_cast<std::vector<IntervalRecord*>*>(user)->push_back(static_cast<IntervalRecord*>(value));
        },
        &records);
    for (IntervalRecord* record : records) function(*record);
}

int32_t IntervalMgr::FastIntervalCount() {
    const double frameInterval = m_host->FrameInterval();
    if (m_fastCountFrameInterval != frameInterval) {
        m_fastCountFrameInterval = frameInterval;
        m_fastCount = 0;
        ForEachRecord([this](const IntervalRecord& record) {
            if (IsFast(record)) ++m_fastCount;
        });
    }
    if (m_fastCount < 0) ZORVEL_ASSERT_FAILED();
    return m_fastCount;
}

void IntervalMgr::FireAll(IntervalRecord::FireMode mode) {
    // Records registered by a firing record wait for the next pass; records cancelled meanwhile
    // stay in the table (removals wait for the pass) and are skipped.
    ForEachRecord([mode](IntervalRecord& record) {
        if (!record.cancelled) record.Fire(mode);
    });
}

void IntervalMgr::DoIntervals() {
    if (m_busy) return;
    m_busy = true;
    ++m_round;
    m_host->SetRunningIntervals(true);
    const bool wasFiring = m_firing;
    m_firing = true;
    FireAll(IntervalRecord::kFireAll);
    m_firing = wasFiring;
    RemoveCancelled();
    m_busy = false;
    m_host->SetRunningIntervals(false);
    m_host->ActOnRequestedShutdown();
}

void IntervalMgr::DoFastIntervals() {
    if (m_busy) return;
    m_busy = true;
    m_host->SetRunningIntervals(true);
    const bool wasFiring = m_firing;
    m_firing = true;
    if (FastIntervalCount() != 0) {
        FireAll(IntervalRecord::kFireFastOnly);
        ++m_round;
    }
    m_firing = wasFiring;
    m_busy = false;
    m_host->SetRunningIntervals(false);
    m_host->ActOnRequestedShutdown();
}

double IntervalMgr::GetNextDeadline() {
    if (FastIntervalCount() == 0) return kNoDeadline;
    double deadline = kNoDeadline;
    const bool ticks = m_host->TickMode60Hz();
    ForEachRecord([&](const IntervalRecord& record) {
        if (!IsFast(record) || record.cancelled || record.aligned) return;
        deadline = std::min(deadline, ticks ? record.nextAlignedDue : record.lastFiring + record.period);
    });
    return deadline;
}

template <class Predicate>
void IntervalMgr::CancelIf(Predicate&& cancels) {
    ForEachRecord([&cancels](IntervalRecord& record) {
        if (record.cancelled || !cancels(record)) return;
        record.OnCancel();
        record.cancelled = true;
    });
    if (!m_firing) RemoveCancelled();
}

void IntervalMgr::CancelOwnedBy(const ScriptPlayer* movie) {
    CancelIf([movie](const IntervalRecord& record) { return record.owner == movie; });
}

void IntervalMgr::CancelAll() {
    CancelIf([](const IntervalRecord&) { return true; });
}

void IntervalMgr::RemoveCancelled() {
    std::vector<IntervalRecord*> cancelled;
    ForEachRecord([&](IntervalRecord& record) {
        if (record.cancelled) cancelled.push_back(&record);
    });
    const double frameInterval = m_host->FrameInterval();
    for (IntervalRecord* record : cancelled) {
        if (m_names != nullptr) {
            char name[kDecimalNameSize];
            DecimalName(record->id, name);
            if (!m_names->Remove(name)) ZORVEL_ASSERT_FAILED();
        }
        if (IsFast(*record)) {
            if (m_fastCount > 0)
                --m_fastCount;
            else if (m_fastCountFrameInterval == frameInterval)
                ZORVEL_ASSERT_FAILED();
        }
        if (m_fastCountFrameInterval != frameInterval) m_fastCountFrameInterval = 0;
        m_table.Remove(KeyOf(record->id));  // destroys the record
    }
}
