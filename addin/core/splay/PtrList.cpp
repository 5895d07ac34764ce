#include "core/splay/PtrList.h"

#include <cstdlib>
#include <cstring>

void PtrList::Init() {
    count = 0;
    capacity = 0;
    items = nullptr;
}

void PtrList::Destroy() {
    std::free(items);
    Init();
}

bool PtrList::Append(void* item) {
    if (count == capacity) {
        int32_t grown = capacity < 8 ? 8 : capacity * 2;
        if (grown <= capacity) return false;
        void* more = std::realloc(items, sizeof(void*) * static_cast<size_t>(grown));
        if (more == nullptr) return false;
        items = static_cast<void**>(more);
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

void PtrList::RemoveAt(int32_t index) {
    if (index < 0 || index >= count) return;
    std::memmove(items + index, items + index + 1, sizeof(void*) * static_cast<size_t>(count - index - 1));
    --count;
}
