#pragma once

#include <cstdint>

// A growable list of pointers with plain storage (no destructor runs on its items).
struct PtrList {
    int32_t count = 0;
    int32_t capacity = 0;
    void** items = nullptr;

    void Init();
    void Destroy();
    // False when the list cannot grow.
    bool Append(void* item);
    void RemoveAt(int32_t index);
    void* Get(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }
};
