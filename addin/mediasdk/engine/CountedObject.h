#pragma once

#include <cstdint>

namespace mediasdk {

// A reference-counted engine object as its holders see it: the count changes with the kernel's
// locked steps and the last release disposes of the object.
class CountedObject {
public:
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    virtual ~CountedObject() = default;
};

// The view through which holders that know an object only as something to drop let go of it.
class Releasable {
public:
    virtual ~Releasable() = default;
    virtual void recycle() = 0;
};

}  // namespace mediasdk
