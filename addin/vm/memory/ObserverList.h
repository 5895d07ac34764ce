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
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t rotor() const { return rotor_; }
    void setRotor(uint32_t rotor) { rotor_ = rotor; }
    // Index of the next non-empty slot after index (0 past the end).
    uint32_t nextAfter(uint32_t index) const;

    // Visits every non-empty slot from the rotor; visitor returns false to stop.
    template <class Visitor>
    void iterate(Visitor&& visitor) {
        ++iterating_;
        uint32_t end = holes_ ? capacity_ : count_;
        bool go = true;
        for (uint32_t i = rotor_; go && i < end; ++i) {
            if (items_[i] != nullptr) {
                go = visitor(items_[i], i);
            }
        }
        for (uint32_t i = 0; go && i < rotor_ && i < end; ++i) {
            if (items_[i] != nullptr) {
                go = visitor(items_[i], i);
            }
        }
        if (--iterating_ == 0 && holes_) {
            compact();
        }
    }

private:
    static constexpr uint32_t kGrowth = 4;
    void compact();

    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    void** items_ = nullptr;
    uint32_t iterating_ = 0;
    bool holes_ = false;
    uint32_t rotor_ = 0;
};

}  // namespace zvm
