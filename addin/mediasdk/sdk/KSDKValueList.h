#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObjectList.h"

namespace mediasdk {

template <typename T>
class KSDKValueListSnapshot;

// A counted list of records stored inline (interface 11): strings, bytes, doubles, plain records,
// or plain pointers that the list does not own. Records are copied in and destroyed in place.
// The snapshot (interface 12) holds copies of the source's records.
template <typename T>
class KSDKValueList : public KSDKCounted<KSDKCollection>, public kernel::Array<T> {
public:
    KSDKValueList() : kernel::Array<T>(kernel::kArrayInitialCapacity) {}
    explicit KSDKValueList(uint32_t capacity) : kernel::Array<T>(capacity) {}

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == listId(), static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return listId(); }

    // A new read-only copy of the records, with one reference for the caller.
    KSDKValueListSnapshot<T>* makeView() const;

protected:
    virtual int32_t listId() const { return kIdValueList; }
};

template <typename T>
class KSDKValueListSnapshot final : public KSDKValueList<T> {
public:
    explicit KSDKValueListSnapshot(const kernel::Array<T>& source) : KSDKValueList<T>(source.count()) {
        for (uint32_t i = 0; i < source.count(); ++i) (void)this->append(source[i]);
    }

    // As KSDKObjectListSnapshot::take, with the records copied.
    static int32_t take(const kernel::Array<T>* source, KSDKValueListSnapshot** inOut) {
        if (*inOut) (*inOut)->release();
        *inOut = nullptr;
        if (source == nullptr) return kSDKSuccess;
        auto* snapshot = new KSDKValueListSnapshot(*source);
        snapshot->addRef();
        *inOut = snapshot;
        return kSDKSuccess;
    }

private:
    int32_t listId() const override { return kIdValueListSnapshot; }
};

template <typename T>
KSDKValueListSnapshot<T>* KSDKValueList<T>::makeView() const {
    auto* view = new KSDKValueListSnapshot<T>(*this);
    view->addRef();
    return view;
}

// The counted byte array of binary values, and the string lists of key sets.
using KSDKByteArray = KSDKValueList<uint8_t>;
using KSDKStringList = KSDKValueList<kernel::UTF8String>;
using KSDKStringListSnapshot = KSDKValueListSnapshot<kernel::UTF8String>;

// The signalling and ad-resolution code names the array and its view so.
template <typename T>
using SdkValueArray = KSDKValueList<T>;
template <typename T>
using SdkValueArrayView = KSDKValueListSnapshot<T>;

}  // namespace mediasdk
