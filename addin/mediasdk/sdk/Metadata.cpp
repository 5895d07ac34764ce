#include "mediasdk/sdk/Metadata.h"

#include <atomic>
#include <mutex>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

// Counted getters: the value with one more reference (0); 7 with a cleared out pointer for a
// null value; 7 with the out pointer untouched for an absent key.
template <typename V, typename Out>
int32_t getCounted(const SdkHashTable<UTF8String, V*>& table, const UTF8String& key, Out** out) {
    if (out == nullptr) return kSDKNullPointer;
    V* const* present = table.find(key);
    if (present == nullptr) return kSDKDataNotAvailable;
    if (*present == nullptr) {
        *out = nullptr;
        return kSDKDataNotAvailable;
    }
    (*present)->addRef();
    *out = *present;
    return kSDKSuccess;
}

}  // namespace

Metadata::Metadata(const Metadata& source, int)
    : m_values(source.m_values.bucketCount()), m_metadata(source.m_metadata.bucketCount()),
      m_objects(source.m_objects.bucketCount()), m_byteArrays(source.m_byteArrays.bucketCount()) {
    m_values.copyFrom(source.m_values);
    m_metadata.copyFrom(source.m_metadata);
    m_objects.copyFrom(source.m_objects);
    m_byteArrays.copyFrom(source.m_byteArrays);
}

bool Metadata::containsKey(const UTF8String& key) const {
    return m_values.find(key) || m_metadata.find(key) || m_objects.find(key) || m_byteArrays.find(key);
}

bool Metadata::isEmpty() const {
    return m_values.count() == 0 && m_metadata.count() == 0 && m_objects.count() == 0 && m_byteArrays.count() == 0;
}

int32_t Metadata::keySet(KSDKStringListSnapshot** out) {
    if (out == nullptr) return kSDKNullPointer;
    KSDKStringList keys;
    auto add = [&](const UTF8String& key, const auto&) { (void)keys.append(key); };
    m_values.forEach(add);
    m_metadata.forEach(add);
    m_objects.forEach(add);
    m_byteArrays.forEach(add);
    auto* snapshot = new KSDKStringListSnapshot(keys);
    snapshot->addRef();
    *out = snapshot;
    return kSDKSuccess;
}

int32_t Metadata::clone(MetadataInterface** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* copy = new Metadata(*this, 0);
    copy->addRef();
    *out = copy;
    return kSDKSuccess;
}

UTF8String Metadata::getValue(const UTF8String& key) const {
    const UTF8String* value = m_values.find(key);
    return value ? *value : UTF8String();
}

int32_t Metadata::setValue(const UTF8String& key, const UTF8String& value) {
    m_values.put(key, value);
    return kSDKSuccess;
}

int32_t Metadata::getMetadata(const UTF8String& key, MetadataInterface** out) {
    return getCounted(m_metadata, key, out);
}

int32_t Metadata::setMetadata(const UTF8String& key, MetadataInterface* value) {
    m_metadata.put(key, value);
    return kSDKSuccess;
}

int32_t Metadata::getObject(const UTF8String& key, KSDKCountedObject** out) { return getCounted(m_objects, key, out); }

int32_t Metadata::setObject(const UTF8String& key, KSDKCountedObject* value) {
    m_objects.put(key, value);
    return kSDKSuccess;
}

int32_t Metadata::getByteArray(const UTF8String& key, KSDKByteArray** out) {
    return getCounted(m_byteArrays, key, out);
}

int32_t Metadata::setByteArray(const UTF8String& key, KSDKByteArray* value) {
    m_byteArrays.put(key, value);
    return kSDKSuccess;
}

namespace {

std::mutex gFactoryLock;
std::atomic<MetadataFactory*> gFactory{nullptr};

}  // namespace

int32_t MetadataFactory::getInstance(MetadataFactory** out) {
    if (out == nullptr) return kSDKNullPointer;
    MetadataFactory* factory = gFactory.load(std::memory_order_acquire);
    if (factory == nullptr) {
        std::lock_guard<std::mutex> hold(gFactoryLock);
        factory = gFactory.load(std::memory_order_relaxed);
        if (factory == nullptr) {
            if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
            factory = new MetadataFactory;
            gFactory.store(factory, std::memory_order_release);
        }
    }
    *out = factory;
    return factory ? kSDKSuccess : kSDKCreationFailed;
}

int32_t MetadataFactory::queryInterface(int32_t id, void** out) {
    if (id == kIdUserDataObject) return answerQuery(out, true, static_cast<KSDKUserDataObject*>(this));
    return answerQuery(out, id == kIdProcessWide || id == kIdMetadataFactory || id == kIdMetadataFactoryClass,
                       static_cast<KSDKObject*>(this));
}

MetadataFactory::~MetadataFactory() {
    MetadataFactory* self = this;
    gFactory.compare_exchange_strong(self, nullptr);
}

int32_t MetadataFactory::createMetadata(Metadata** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* metadata = new Metadata;
    metadata->addRef();
    *out = metadata;
    return kSDKSuccess;
}

int32_t MetadataFactory::destroyInstance() { return destroyExisting(); }

int32_t MetadataFactory::destroyExisting() {
    std::lock_guard<std::mutex> hold(gFactoryLock);
    MetadataFactory* factory = gFactory.exchange(nullptr);
    if (factory == nullptr) return kSDKIllegalState;
    delete factory;
    return kSDKSuccess;
}

}  // namespace mediasdk
