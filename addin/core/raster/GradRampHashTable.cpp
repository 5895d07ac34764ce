#include "core/raster/GradRampHashTable.h"

#include "platform/PlayerTrace.h"

uint64_t GradRampHashTable::Hash(const GradientRecord& record, int32_t interpolation) {
    // FNV-1a over what the ramp is made from.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(record.count);
    mix(static_cast<uint32_t>(interpolation));
    for (int32_t i = 0; i < record.count && i < GradientRecord::kMaxStops; ++i)
        mix(record.ratio[i]), mix(record.colour[i]);
    return h;
}

bool GradRampHashTable::Same(const Entry& e, const GradientRecord& record, int32_t interpolation) {
    if (e.interpolation != interpolation || e.record.count != record.count) return false;
    for (int32_t i = 0; i < record.count && i < GradientRecord::kMaxStops; ++i)
        if (e.record.ratio[i] != record.ratio[i] || e.record.colour[i] != record.colour[i]) return false;
    return true;
}

const uint32_t* GradRampHashTable::Acquire(const GradientRecord& record, int32_t interpolation) {
    interpolation &= 3;
    const uint64_t h = Hash(record, interpolation);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [first, last] = m_entries.equal_range(h);
    for (auto it = first; it != last; ++it) {
        if (Same(*it->second, record, interpolation)) {
            ++it->second->users;
            return it->second->ramp;
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->record = record;
    entry->interpolation = interpolation;
    entry->users = 1;
    BuildGradientRamp(record, entry->ramp, interpolation);
    const uint32_t* ramp = entry->ramp;
    m_entries.emplace(h, std::move(entry));
    m_byRamp.emplace(ramp, h);
    return ramp;
}

void GradRampHashTable::Release(const uint32_t* ramp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_byRamp.find(ramp);
    if (found == m_byRamp.end()) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    auto [first, last] = m_entries.equal_range(found->second);
    for (auto it = first; it != last; ++it) {
        if (it->second->ramp != ramp) continue;
        if (--it->second->users == 0) {
            m_entries.erase(it);
            m_byRamp.erase(found);
        }
        return;
    }
}

size_t GradRampHashTable::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

int32_t GradRampHashTable::UseCount(const uint32_t* ramp) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_byRamp.find(ramp);
    if (found == m_byRamp.end()) return 0;
    auto [first, last] = m_entries.equal_range(found->second);
    for (auto it = first; it != last; ++it)
        if (it->second->ramp == ramp) return it->second->users;
    return 0;
}
