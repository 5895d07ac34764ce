#include "mediasdk/sdk/KSDKHashTable.h"

namespace mediasdk {

int32_t unionOfStrings(const kernel::Array<kernel::UTF8String>* a, const kernel::Array<kernel::UTF8String>* b,
                       KSDKStringList** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* set = new KSDKHashTable<int32_t>;
    set->addRef();
    if (a)
        for (uint32_t i = 0; i < a->count(); ++i) set->put((*a)[i], 0);
    if (b)
        for (uint32_t i = 0; i < b->count(); ++i)
            if (set->find((*b)[i]) == nullptr) set->put((*b)[i], 0);
    const int32_t result = set->keyList(out);
    set->release();
    return result;
}

}  // namespace mediasdk
