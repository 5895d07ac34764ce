#pragma once
// The display objects that scripts make while one of these lives, in order of creation.

#include <algorithm>
#include <vector>

#include "zvmglue/display/DisplayObjectGlue.h"

struct MadeDisplayObjects {
    std::vector<DisplayObject*> objects;
    MadeDisplayObjects() {
        DisplayObject::SetCreationObserver(
            [](DisplayObject* object, void* context) {
                static_cast<MadeDisplayObjects*>(context)->objects.push_back(object);
            },
            this);
        // Objects the collector frees leave the list.
        DisplayObject::SetDestructionObserver(
            [](DisplayObject* object, void* context) {
                auto& objects = static_cast<MadeDisplayObjects*>(context)->objects;
                objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
            },
            this);
    }
    ~MadeDisplayObjects() {
        DisplayObject::SetCreationObserver(nullptr, nullptr);
        DisplayObject::SetDestructionObserver(nullptr, nullptr);
    }
    MadeDisplayObjects(const MadeDisplayObjects&) = delete;
    MadeDisplayObjects& operator=(const MadeDisplayObjects&) = delete;
};
