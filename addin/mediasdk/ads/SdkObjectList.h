#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The ad model's lists of counted objects: the mutable list (interface 9) owns one reference on
// each element; the view (interface 10) is a snapshot with references of its own, so a caller can
// walk it while the list changes or goes.
class SdkObjectListFace : public KSDKObject {};

template <typename T>
class SdkObjectList final : public SdkCounted<SdkObjectListFace>, public kernel::Array<T*> {
public:
    SdkObjectList() : kernel::Array<T*>(kernel::kArrayInitialCapacity) {}
    explicit SdkObjectList(uint32_t capacity) : kernel::Array<T*>(capacity) {}
    ~SdkObjectList() override { releaseAll(); }

    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdSdkObjectList || id == kIdQueryable, this);
    }
    int32_t interfaceId() const override { return kIdSdkObjectList; }

    // The element gains a reference only when it went in; at the array limit it is left out.
    bool insertElement(uint32_t index, T* element) {
        if (!kernel::Array<T*>::insertAt(index, element)) return false;
        if (element) element->addRef();
        return true;
    }
    bool appendElement(T* element) { return insertElement(this->count(), element); }

    // Elements are released from the front, in order; the slots are dropped once, afterwards,
    // rather than moving the rest down after each release.
    void releaseAll() {
        const uint32_t n = this->count();
        for (uint32_t i = 0; i < n; ++i)
            if (T* element = (*this)[i]) element->release();
        this->clear();
    }
};

class SdkObjectListViewFace : public KSDKObject {};

template <typename T>
class SdkObjectListView final : public SdkCounted<SdkObjectListViewFace> {
public:
    explicit SdkObjectListView(const SdkObjectList<T>& source) : m_list(source.count()) {
        for (uint32_t i = 0; i < source.count(); ++i) (void)m_list.appendElement(source[i]);
    }

    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdSdkObjectListView || id == kIdQueryable, this);
    }
    int32_t interfaceId() const override { return kIdSdkObjectListView; }

    const SdkObjectList<T>& list() const { return m_list; }
    uint32_t count() const { return m_list.count(); }
    T* operator[](uint32_t i) const { return m_list[i]; }

    // A snapshot of source with one reference for the caller; a null source leaves out as it was.
    static void make(const SdkObjectList<T>* source, SdkObjectListView** out) {
        if (source == nullptr) return;
        auto* view = new SdkObjectListView(*source);
        view->addRef();
        *out = view;
    }

private:
    // Embedded, never counted: the view owns it.
    SdkObjectList<T> m_list;
};

}  // namespace mediasdk
