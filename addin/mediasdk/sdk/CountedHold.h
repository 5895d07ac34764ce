#pragma once

namespace mediasdk {

// A counted object taken by a holder: its count goes up, and the same pointer comes back (null
// stays null).
template <typename T>
T* held(T* object) {
    if (object) object->addRef();
    return object;
}

// The holder lets go of its counted object and forgets it.
template <typename T>
void drop(T*& object) {
    if (object) object->release();
    object = nullptr;
}

}  // namespace mediasdk
