#pragma once

#include <type_traits>

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// A counted map from strings to values (interface 7) over the kernel hash table. Object values
// (pointers to counted SDK objects) hold one reference each: putting over a key releases the old
// value, putting the same object again changes nothing, and the map releases its values when it
// goes.
class SdkKeyedMapFace : public KSDKObject {};

template <typename V>
class SdkKeyedMap final : public SdkCounted<SdkKeyedMapFace> {
public:
    static constexpr bool kCountsValues = std::is_pointer_v<V>;

    ~SdkKeyedMap() override {
        if constexpr (kCountsValues)
            m_table.forEach([](const kernel::UTF8String&, V& value) {
                if (value) value->release();
            });
    }
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdSdkKeyedMap || id == kIdQueryable, this);
    }
    int32_t interfaceId() const override { return kIdSdkKeyedMap; }

    void put(const char* key, V value) {
        const kernel::UTF8String name = kernel::UTF8String::fromCString(key);
        V* old = m_table.find(name);
        if constexpr (kCountsValues) {
            if (old && *old == value) return;
            if (value) value->addRef();
            if (old) {
                V previous = *old;
                *old = value;
                if (previous) previous->release();
                return;
            }
        }
        m_table.put(name, value);
    }
    // The stored value (borrowed for objects), or null when the key is absent.
    const V* find(const char* key) const {
        return const_cast<kernel::HashTable<kernel::UTF8String, V>&>(m_table).find(
            kernel::UTF8String::fromCString(key));
    }
    uint32_t count() const { return m_table.count(); }
    template <typename F>
    void forEach(F&& visit) {
        m_table.forEach(visit);
    }

private:
    kernel::HashTable<kernel::UTF8String, V> m_table;
};

// The field table of a decoded section: syntax element names to their values.
using SdkFieldTable = SdkKeyedMap<int64_t>;

}  // namespace mediasdk
