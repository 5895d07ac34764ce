#pragma once
// The display objects that scripts make while one of these lives, in order of creation.

#include <vector>

#include "zvmglue/DisplayObjectGlue.h"

struct MadeDisplayObjects {
    std::vector<DisplayObject*> objects;
    MadeDisplayObjects() {
        DisplayObject::SetCreationObserver(
            [](DisplayObject* object, void* context) {
                static_cast<MadeDisplayObjects*>(context)->objects.push_back(object);
            },
            this);
    }
    ~MadeDisplayObjects() { DisplayObject::SetCreationObserver(nullptr, nullptr); }
    MadeDisplayObjects(const MadeDisplayObjects&) = delete;
    MadeDisplayObjects& operator=(const MadeDisplayObjects&) = delete;
};
