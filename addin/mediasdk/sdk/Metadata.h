#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKHashTable.h"

namespace mediasdk {

// The dictionary interface: string keys, each with up to four values, one of each kind (a
// string, a nested dictionary, a counted SDK object, a counted byte array). Getters of counted
// values give 7 when the key is absent or holds null (the out pointer is cleared for a null
// value and left as it was for an absent key).
class MetadataInterface : public KSDKFullObject {
public:
    virtual bool containsKey(const kernel::UTF8String& key) const = 0;
    virtual bool isEmpty() const = 0;
    virtual int32_t keySet(KSDKStringListSnapshot** out) = 0;
    virtual int32_t clone(MetadataInterface** out) = 0;
    // A copy of the string value, or the null string.
    virtual kernel::UTF8String getValue(const kernel::UTF8String& key) const = 0;
    virtual int32_t setValue(const kernel::UTF8String& key, const kernel::UTF8String& value) = 0;
    virtual int32_t getMetadata(const kernel::UTF8String& key, MetadataInterface** out) = 0;
    virtual int32_t setMetadata(const kernel::UTF8String& key, MetadataInterface* value) = 0;
    virtual int32_t getObject(const kernel::UTF8String& key, KSDKCountedObject** out) = 0;
    virtual int32_t setObject(const kernel::UTF8String& key, KSDKCountedObject* value) = 0;
    virtual int32_t getByteArray(const kernel::UTF8String& key, KSDKByteArray** out) = 0;
    virtual int32_t setByteArray(const kernel::UTF8String& key, KSDKByteArray* value) = 0;
};

class Metadata final : public KSDKCounted<KSDKWithUserData<MetadataInterface>> {
public:
    Metadata() = default;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdMetadata || id == kIdMetadataClass);
    }
    int32_t interfaceId() const override { return kIdMetadata; }

    bool containsKey(const kernel::UTF8String& key) const override;
    bool isEmpty() const override;
    int32_t keySet(KSDKStringListSnapshot** out) override;
    int32_t clone(MetadataInterface** out) override;
    kernel::UTF8String getValue(const kernel::UTF8String& key) const override;
    int32_t setValue(const kernel::UTF8String& key, const kernel::UTF8String& value) override;
    int32_t getMetadata(const kernel::UTF8String& key, MetadataInterface** out) override;
    int32_t setMetadata(const kernel::UTF8String& key, MetadataInterface* value) override;
    int32_t getObject(const kernel::UTF8String& key, KSDKCountedObject** out) override;
    int32_t setObject(const kernel::UTF8String& key, KSDKCountedObject* value) override;
    int32_t getByteArray(const kernel::UTF8String& key, KSDKByteArray** out) override;
    int32_t setByteArray(const kernel::UTF8String& key, KSDKByteArray* value) override;

    // For tests: the bucket counts of the string and object tables.
    uint32_t valueBuckets() const { return m_values.bucketCount(); }

private:
    Metadata(const Metadata& source, int);

    template <typename V>
    using Table = SdkHashTable<kernel::UTF8String, V>;

    Table<kernel::UTF8String> m_values;
    Table<MetadataInterface*> m_metadata;
    Table<KSDKCountedObject*> m_objects;
    Table<KSDKByteArray*> m_byteArrays;
};

// The process-wide maker of dictionaries, created on first use (starting the media kernel when
// it is not running) and not counted.
class MetadataFactory final : public KSDKWithUserData<KSDKProcessWideObject> {
public:
    // The singleton (no reference), made once also when threads race for it; 0, or 5.
    static int32_t getInstance(MetadataFactory** out);

    int32_t queryInterface(int32_t id, void** out) override;
    ~MetadataFactory() override;
    int32_t interfaceId() const override { return kIdMetadataFactory; }
    // A new empty dictionary with one reference for the caller. 0.
    virtual int32_t createMetadata(Metadata** out);
    // Destroys the singleton; 0, or 3 when there is none.
    virtual int32_t destroyInstance();
    // The same, without asking for an instance first (the root's destruction).
    static int32_t destroyExisting();

private:
    MetadataFactory() = default;
};

}  // namespace mediasdk
