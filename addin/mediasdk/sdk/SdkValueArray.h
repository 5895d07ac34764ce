#pragma once

#include <type_traits>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/StringArray.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// Plain values crossing the SDK object model: the counted array (interface 11) and its read-only
// copy (interface 12), which shares nothing with its source. Strings use the kernel's string
// array, bytes and records the plain kernel array.
template <typename T>
using SdkArrayStorage =
    std::conditional_t<std::is_same_v<T, kernel::UTF8String>, kernel::StringArray, kernel::Array<T>>;

class SdkValueArrayFace : public KSDKObject {};

template <typename T>
class SdkValueArray final : public SdkCounted<SdkValueArrayFace>, public SdkArrayStorage<T> {
public:
    SdkValueArray() : SdkArrayStorage<T>(kernel::kArrayInitialCapacity) {}
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdSdkValueArray || id == kIdQueryable, this);
    }
    int32_t interfaceId() const override { return kIdSdkValueArray; }

    // A new counted copy of a view's elements for the caller; a null view leaves out untouched.
    template <typename View>
    static void copyFromView(const View* view, SdkValueArray** out) {
        if (view == nullptr) return;
        auto* copy = new SdkValueArray;
        for (uint32_t i = 0; i < view->count(); ++i) (void)copy->append((*view)[i]);
        copy->addRef();
        *out = copy;
    }
};

class SdkValueArrayViewFace : public KSDKObject {};

template <typename T>
class SdkValueArrayView final : public SdkCounted<SdkValueArrayViewFace>, public SdkArrayStorage<T> {
public:
    // Count and capacity equal the source's count.
    explicit SdkValueArrayView(const SdkArrayStorage<T>& source) : SdkArrayStorage<T>(source.count()) {
        for (uint32_t i = 0; i < source.count(); ++i) (void)this->append(source[i]);
    }
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdSdkValueArrayView || id == kIdQueryable, this);
    }
    int32_t interfaceId() const override { return kIdSdkValueArrayView; }

    // A view of source in slot with one reference for the caller; a null source makes nothing.
    static void makeView(const SdkArrayStorage<T>* source, SdkValueArrayView** slot) {
        if (source == nullptr) return;
        auto* view = new SdkValueArrayView(*source);
        view->addRef();
        *slot = view;
    }
};

using SdkByteArray = SdkValueArray<uint8_t>;
using SdkByteView = SdkValueArrayView<uint8_t>;
using SdkStringArray = SdkValueArray<kernel::UTF8String>;
using SdkStringView = SdkValueArrayView<kernel::UTF8String>;

}  // namespace mediasdk
