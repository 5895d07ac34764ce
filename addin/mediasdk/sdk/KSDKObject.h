#pragma once

#include <cstdint>

#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// The result of every SDK operation.
enum KSDKErrorCode : int32_t {
    kSDKSuccess = 0,
    kSDKInvalidArgument = 1,
    kSDKNullPointer = 2,
    kSDKIllegalState = 3,
    kSDKInterfaceNotFound = 4,
    kSDKCreationFailed = 5,
    kSDKUnsupportedOperation = 6,
    kSDKDataNotAvailable = 7,
    kSDKSeekError = 8,
    kSDKUnsupportedFeature = 9,
    kSDKRangeError = 10,
    kSDKCodecNotSupported = 11,
    kSDKMediaError = 12,
    kSDKNetworkError = 13,
    kSDKGenericError = 14,
    kSDKInvalidSeekTime = 15,
    kSDKAudioTrackError = 16,
    kSDKAccessFromDifferentThreadError = 17,
    kSDKElementNotFound = 18,
    kSDKNotImplemented = 19,
    kSDKPreRollDisabled = 20,
    kSDKPlaybackOperationFailed = 200,
    kSDKNativeWarning = 201,
    kSDKAdResolverFailed = 202,
    kSDKAdManifestLoadFailed = 203,
    kSDKLazyAdResolutionInProgress = 204,
};

// The ids objects answer in queryInterface.
enum KSDKInterfaceId : int32_t {
    kIdCountedObject = 2,
    kIdProcessWide = 3,
    kIdMetadata = 4,
    kIdHashTable = 7,
    kIdMetadataFactory = 8,
    kIdObjectList = 9,
    kIdObjectListSnapshot = 10,
    kIdValueList = 11,
    kIdValueListSnapshot = 12,
    kIdUserDataObject = 13,
    kIdKSDK = 18,
    kIdTimelineOperation = 24,
    kIdMediaPlayer = 29,
    kIdEvent = 34,
    kIdAdBreakPlacement = 94,
    kIdSpliceInfoParser = 96,
    kIdSCTE35Object = 97,
    kIdTagDecoder = 104,
    kIdAdvertisingMetadata = 107,
    kIdZandrelSettings = 108,
    kIdEventQueue = 118,
    kIdNetworkConfiguration = 131,
    kIdCustomRangeMetadata = 132,
    kIdDeleteRangeTimelineOperation = 133,
    kIdMetadataClass = 10001,
    kIdMetadataFactoryClass = 10002,
    kIdKSDKClass = 10107,
    kIdSpliceInfoParserClass = 10126,
    kIdSCTE35ObjectClass = 10127,
    kIdTagDecoderClass = 10129,
};

// The identity interface. queryInterface adds no reference.
class KSDKObject {
public:
    virtual int32_t queryInterface(int32_t id, void** out) = 0;
    virtual ~KSDKObject() = default;
    virtual int32_t interfaceId() const = 0;
};

// The counted interface: the last release destroys the complete object, whichever base it came
// through.
class KSDKCountedObject {
public:
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual ~KSDKCountedObject() = default;
};

// One pointer-sized word the script bindings keep their wrapper in; not owned.
class KSDKUserDataObject {
public:
    virtual void* getUserData() const = 0;
    virtual void setUserData(void* data) = 0;
    virtual ~KSDKUserDataObject() = default;
};

// The answer of a query: 2 for a null out pointer, 0 with the face when the object answers the
// id, 4 with a cleared out pointer otherwise.
inline int32_t answerQuery(void** out, bool answers, void* face) {
    if (out == nullptr) return kSDKNullPointer;
    *out = answers ? face : nullptr;
    return answers ? kSDKSuccess : kSDKInterfaceNotFound;
}

// The reference count of a class whose bases include KSDKCountedObject: 0 after construction,
// changed only by the kernel's locked steps.
template <typename Base>
class KSDKCounted : public Base {
public:
    using Base::Base;
    uint32_t addRef() override { return uint32_t(kernel::atomicIncrement(&m_refCount)); }
    uint32_t release() override {
        const int32_t left = kernel::atomicDecrement(&m_refCount);
        if (left == 0) delete this;
        return uint32_t(left);
    }
    uint32_t refCount() const { return uint32_t(m_refCount); }

private:
    int32_t m_refCount = 0;
};

// The user-data word of a class whose bases include KSDKUserDataObject.
template <typename Base>
class KSDKWithUserData : public Base {
public:
    using Base::Base;
    void* getUserData() const override { return m_userData; }
    void setUserData(void* data) override { m_userData = data; }

private:
    void* m_userData = nullptr;
};

// The full SDK object: identity first, then the counted and the user-data interfaces. Id 2 gives
// the counted face and id 13 the user-data face (each adjusted to its base); the class's own ids
// give the primary face.
class KSDKFullObject : public KSDKObject, public KSDKCountedObject, public KSDKUserDataObject {
protected:
    // Answers 2 and 13 itself and asks ownsId for the rest.
    int32_t answerFull(int32_t id, void** out, bool ownsId) {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        if (id == kIdUserDataObject) return answerQuery(out, true, static_cast<KSDKUserDataObject*>(this));
        return answerQuery(out, ownsId, static_cast<KSDKObject*>(this));
    }
};

// A counted object with identity and no user data.
class KSDKCountedIdentityObject : public KSDKObject, public KSDKCountedObject {};

// A counted object without identity (dispatchers, ads, ad breaks, item configurations).
class KSDKCountedUserObject : public KSDKCountedObject, public KSDKUserDataObject {};

// A process-wide object: identity and user data, not counted (the root, the metadata factory).
class KSDKProcessWideObject : public KSDKObject, public KSDKUserDataObject {};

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

// Stores object in *slot with a reference of the slot's own, releasing what it held (same
// object: nothing changes).
template <typename T>
void assignCounted(T** slot, T* object) {
    if (*slot == object) return;
    if (object) object->addRef();
    T* old = *slot;
    *slot = object;
    if (old) old->release();
}

// The names of the SDK's result codes and of the media engine's results.
const char* kSDKErrorName(int32_t code);
const char* engineResultName(int32_t code);

}  // namespace mediasdk
