#include "modules/text/Skelv.h"

void SkelvError_Set(SkelvError* slot, int32_t code) {
    if (slot && *slot == 0) *slot = code;
}

int32_t SkelvHostOps_GetOption(SkelvHostOps* ops, int32_t option) {
    if (!ops || !ops->GetOption) return 0;
    int32_t answer = ops->GetOption(ops, option);
    switch (option) {
    case 0:
    case 3: return answer == 1 ? 1 : 0;
    case 2: return answer != 0 ? 1 : 0;
    default: return answer;
    }
}

void* SkelvAlloc(SkelvHostOps* ops, SkelvError* error, uint64_t size, int32_t code) {
    void* block = ops && ops->Allocate ? ops->Allocate(ops, size) : nullptr;
    if (!block) SkelvError_Set(error, code);
    return block;
}

void SkelvFree(SkelvHostOps* ops, void* block) {
    if (ops && ops->Free) ops->Free(ops, block);
}
