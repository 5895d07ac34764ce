#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// A counted list of counted objects (interface 9): one reference held on each element. Working
// lists start with capacity 8 and are filled by their owner; the snapshot (interface 10) is a
// full copy with references of its own, so a caller can walk it while the owner keeps changing
// its list.
using KSDKCollection = KSDKCountedIdentityObject;

template <typename T>
class KSDKObjectList : public KSDKCounted<KSDKCollection>, public kernel::Array<T*> {
public:
    KSDKObjectList() : kernel::Array<T*>(kernel::kArrayInitialCapacity) {}
    explicit KSDKObjectList(uint32_t capacity) : kernel::Array<T*>(capacity) {}
    ~KSDKObjectList() override { releaseAll(); }

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == listId(), static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return listId(); }

    // The element gains the list's reference only when it went in; past 131072 places it is
    // refused and the caller keeps what it holds.
    [[nodiscard]] bool insertElement(uint32_t index, T* element) {
        if (!kernel::Array<T*>::insertAt(index, element)) return false;
        if (element) element->addRef();
        return true;
    }
    [[nodiscard]] bool appendElement(T* element) { return insertElement(this->count(), element); }

    // Releases the elements first to last and empties the list. Each slot is cleared before its
    // element goes, so a release that looks back at the list sees no dangling pointer.
    void releaseAll() {
        const uint32_t n = this->count();
        for (uint32_t i = 0; i < n; ++i) {
            T* element = (*this)[i];
            (*this)[i] = nullptr;
            if (element) element->release();
        }
        this->clear();
    }

protected:
    virtual int32_t listId() const { return kIdObjectList; }
};

template <typename T>
class KSDKObjectListSnapshot final : public KSDKObjectList<T> {
public:
    // Count and capacity equal the source's count (no storage for an empty source).
    explicit KSDKObjectListSnapshot(const kernel::Array<T*>& source) : KSDKObjectList<T>(source.count()) {
        for (uint32_t i = 0; i < source.count(); ++i) (void)this->appendElement(source[i]);
    }

    // Releases the caller's old snapshot in *inOut; a new one of source with one reference for
    // the caller, or nothing when source is absent. 0.
    static int32_t take(const kernel::Array<T*>* source, KSDKObjectListSnapshot** inOut) {
        if (*inOut) (*inOut)->release();
        *inOut = nullptr;
        if (source == nullptr) return kSDKSuccess;
        auto* snapshot = new KSDKObjectListSnapshot(*source);
        snapshot->addRef();
        *inOut = snapshot;
        return kSDKSuccess;
    }

private:
    int32_t listId() const override { return kIdObjectListSnapshot; }
};

// The signalling and ad-resolution code names the list and its view so.
template <typename T>
using SdkObjectList = KSDKObjectList<T>;
template <typename T>
using SdkObjectListView = KSDKObjectListSnapshot<T>;

}  // namespace mediasdk
