#pragma once

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The SDK's key/value dictionary: string values and counted object values under string keys.
class Metadata final : public SdkCounted<KSDKObject> {
public:
    ~Metadata() override;
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdQueryable || id == kIdScriptVisible, this);
    }
    int32_t interfaceId() const override { return kIdQueryable; }

    // The string value, the empty text when absent.
    kernel::UTF8String getValue(const char* key) const;
    void setValue(const char* key, const kernel::UTF8String& value);
    bool containsKey(const char* key) const;
    // Takes its own reference and releases what the key held before (null clears the key).
    int32_t setObject(const char* key, KSDKObject* object);
    // The object under key with one reference for the caller, or null.
    KSDKObject* getObject(const char* key) const;

private:
    kernel::HashTable<kernel::UTF8String, kernel::UTF8String> m_values;
    kernel::HashTable<kernel::UTF8String, KSDKObject*> m_objects;
};

}  // namespace mediasdk
