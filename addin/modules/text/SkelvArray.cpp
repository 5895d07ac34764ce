#include "modules/text/SkelvArray.h"

#include <cstring>

namespace {

constexpr int32_t kGrowFailed = 0x00642B01, kAtBeyond = 0x00982B02, kInsertBeyond = 0x00D62B02;
constexpr int32_t kRemoveBeyond = 0x00F72B02;
constexpr uint32_t kGrowthStep = 10;

bool reserve(SkelvArray* a, uint32_t capacity) {
    if (capacity <= a->capacity) return true;
    void* grown = a->ops->Reallocate(a->ops, a->data, uint64_t(capacity) * a->elementSize);
    if (!grown) {
        SkelvError_Set(a->error, kGrowFailed);
        return false;
    }
    a->data = static_cast<uint8_t*>(grown);
    a->capacity = capacity;
    return true;
}

}  // namespace

void SkelvArray_Init(SkelvArray* a, SkelvHostOps* ops, SkelvError* error, uint32_t elementSize) {
    *a = {elementSize, 0, 0, nullptr, ops, error};
}

void* SkelvArray_Append(SkelvArray* a) {
    if (a->count == a->capacity && !reserve(a, a->capacity + kGrowthStep)) return nullptr;
    return a->data + uint64_t(a->count++) * a->elementSize;
}

void* SkelvArray_Insert(SkelvArray* a, uint32_t index) {
    if (index > a->count) {
        SkelvError_Set(a->error, kInsertBeyond);
        return nullptr;
    }
    if (!SkelvArray_Append(a)) return nullptr;
    uint8_t* at = a->data + uint64_t(index) * a->elementSize;
    std::memmove(at + a->elementSize, at, uint64_t(a->count - 1 - index) * a->elementSize);
    return at;
}

void SkelvArray_Remove(SkelvArray* a, uint32_t index) {
    if (index >= a->count) {
        SkelvError_Set(a->error, kRemoveBeyond);
        return;
    }
    uint8_t* at = a->data + uint64_t(index) * a->elementSize;
    std::memmove(at, at + a->elementSize, uint64_t(a->count - 1 - index) * a->elementSize);
    --a->count;
}

void* SkelvArray_At(SkelvArray* a, uint32_t index) {
    if (index >= a->count) {
        SkelvError_Set(a->error, kAtBeyond);
        if (a->count == 0) return nullptr;
        index = 0;
    }
    return a->data + uint64_t(index) * a->elementSize;
}

bool SkelvArray_SetCount(SkelvArray* a, uint32_t count) {
    if (!reserve(a, count)) return false;
    a->count = count;
    return true;
}

void SkelvArray_Clear(SkelvArray* a) { a->count = 0; }

void SkelvArray_Free(SkelvArray* a) {
    if (a->data) a->ops->Free(a->ops, a->data);
    a->data = nullptr;
    a->count = a->capacity = 0;
}
