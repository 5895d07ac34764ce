// The library's growable array: fixed element size, growth by 10 elements, storage from the
// host's table, errors into the creator's slot.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvArray {
    uint32_t elementSize;
    uint32_t count;
    uint32_t capacity;
    uint8_t* data;
    SkelvHostOps* ops;
    SkelvError* error;
};

void SkelvArray_Init(SkelvArray* array, SkelvHostOps* ops, SkelvError* error, uint32_t elementSize);
void* SkelvArray_Append(SkelvArray* array);  // the new element, or null when growth failed
void* SkelvArray_Insert(SkelvArray* array, uint32_t index);
void SkelvArray_Remove(SkelvArray* array, uint32_t index);
void* SkelvArray_At(SkelvArray* array, uint32_t index);
bool SkelvArray_SetCount(SkelvArray* array, uint32_t count);
void SkelvArray_Clear(SkelvArray* array);
void SkelvArray_Free(SkelvArray* array);
