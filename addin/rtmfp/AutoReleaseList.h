#pragma once

#include "rtmfp/RtmfpList.h"

// Collects the objects an operation creates; destroying it releases them, so every exit frees
// what was not retained elsewhere. Adding does not retain.
class AutoReleaseList : public RtmfpList {
public:
    AutoReleaseList() : RtmfpList(nullptr, RtmfpObject::releaseIfAny) {}
    template <typename T>
    T* add(T* object) {
        if (object != nullptr) appendItem(static_cast<RtmfpObject*>(object));
        return object;
    }
};
