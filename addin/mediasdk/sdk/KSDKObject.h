#pragma once

#include <cstdint>

#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// The SDK's object model: every object answers an interface query and counts its references with
// the kernel's locked steps; the last release deletes it. Counts start at 0 and the creator takes
// the first reference.
enum KSDKResult : int32_t {
    kSDKSuccess = 0,
    kSDKInvalidArgument = 1,
    kSDKNullPointer = 2,
    kSDKIllegalState = 3,
    kSDKInterfaceNotFound = 4,
    kSDKCreationFailed = 5,
    kSDKDataNotAvailable = 7,
    kSDKGenericError = 14,
    kSDKElementNotFound = 18,
};

// Interface ids of the objects built so far.
enum KSDKInterfaceId : int32_t {
    kIdQueryable = 2,
    kIdScriptVisible = 13,
    kIdSdkKeyedMap = 7,
    kIdSdkObjectList = 9,
    kIdSdkObjectListView = 10,
    kIdSdkValueArray = 11,
    kIdSdkValueArrayView = 12,
    kIdSpliceInfoParser = 96,
    kIdSCTE35Object = 97,
    kIdTagDecoder = 104,
    kIdSpliceInfoParserClass = 10126,
    kIdSCTE35ObjectClass = 10127,
    kIdTagDecoderClass = 10129,
};

class KSDKObject {
public:
    virtual int32_t queryInterface(int32_t id, void** out) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;
    virtual int32_t interfaceId() const = 0;

protected:
    virtual ~KSDKObject() = default;

    // The answer of a query: 2 for a null out pointer, 0 with a reference when the object
    // answers the id, 4 with a cleared out pointer otherwise.
    int32_t answerQuery(void** out, bool answers, void* face) {
        if (out == nullptr) return kSDKNullPointer;
        if (!answers) {
            *out = nullptr;
            return kSDKInterfaceNotFound;
        }
        addRef();
        *out = face;
        return kSDKSuccess;
    }
};

// The reference count every concrete SDK object adds to its interface.
template <typename Interface>
class SdkCounted : public Interface {
public:
    using Interface::Interface;
    int32_t addRef() override { return kernel::atomicIncrement(&m_refCount); }
    int32_t release() override {
        const int32_t left = kernel::atomicDecrement(&m_refCount);
        if (left == 0) delete this;
        return left;
    }
    int32_t refCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

// The word a script wrapper keeps on the objects script code can see.
class SdkUserData {
public:
    void* getUserData() const { return m_userData; }
    void setUserData(void* data) { m_userData = data; }

private:
    void* m_userData = nullptr;
};

// Releases a counted SDK object when the holder goes (null allowed); adopt takes over a
// reference already owned.
template <typename T>
class SdkRef {
public:
    SdkRef() = default;
    static SdkRef adopt(T* object) {
        SdkRef r;
        r.m_object = object;
        return r;
    }
    SdkRef(const SdkRef& other) : m_object(other.m_object) {
        if (m_object) m_object->addRef();
    }
    SdkRef& operator=(const SdkRef& other) {
        if (other.m_object) other.m_object->addRef();
        reset();
        m_object = other.m_object;
        return *this;
    }
    ~SdkRef() { reset(); }
    void reset() {
        if (m_object) m_object->release();
        m_object = nullptr;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The slot an out-parameter call fills; any earlier object is released first.
    T** slot() {
        reset();
        return &m_object;
    }

private:
    T* m_object = nullptr;
};

}  // namespace mediasdk
