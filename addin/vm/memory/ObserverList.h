#pragma once
// A pointer list that may change while it is iterated: removals leave holes that the last
// running iteration compacts; iteration starts at a rotor and wraps once.

#include <cstdint>

namespace zvm {

class ObserverList {
public:
    ObserverList() = default;
    ~ObserverList();
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    bool add(void* item);
    void remove(void* item);
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t rotor() const { return m_rotor; }
    void setRotor(uint32_t rotor) { m_rotor = rotor; }
    // Index of the next non-empty slot after index (0 past the end).
    uint32_t nextAfter(uint32_t index) const;

    // Visits every non-empty slot from the rotor; visitor returns false to stop.
    template <class Visitor>
    void iterate(Visitor&& visitor) {
        ++m_iterating;
        uint32_t end = m_holes ? m_capacity : m_count;
        bool go = true;
        for (uint32_t i = m_rotor; go && i < end; ++i) {
            if (m_items[i] != nullptr) {
                go = visitor(m_items[i], i);
            }
        }
        for (uint32_t i = 0; go && i < m_rotor && i < end; ++i) {
            if (m_items[i] != nullptr) {
                go = visitor(m_items[i], i);
            }
        }
        if (--m_iterating == 0 && m_holes) {
            compact();
        }
    }

private:
    static constexpr uint32_t kGrowth = 4;
    void compact();

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    void** m_items = nullptr;
    uint32_t m_iterating = 0;
    bool m_holes = false;
    uint32_t m_rotor = 0;
};

}  // namespace zvm
