#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

using kernel::UTF8String;

Metadata::~Metadata() {
    m_objects.forEach([](const UTF8String&, KSDKObject*& object) {
        if (object) object->release();
    });
}

UTF8String Metadata::getValue(const char* key) const {
    auto& values = const_cast<kernel::HashTable<UTF8String, UTF8String>&>(m_values);
    const UTF8String* value = values.find(UTF8String::fromCString(key));
    return value ? *value : UTF8String::fromCString("");
}

void Metadata::setValue(const char* key, const UTF8String& value) { m_values.put(UTF8String::fromCString(key), value); }

bool Metadata::containsKey(const char* key) const {
    const UTF8String name = UTF8String::fromCString(key);
    return const_cast<kernel::HashTable<UTF8String, UTF8String>&>(m_values).find(name) != nullptr ||
           const_cast<kernel::HashTable<UTF8String, KSDKObject*>&>(m_objects).find(name) != nullptr;
}

int32_t Metadata::setObject(const char* key, KSDKObject* object) {
    const UTF8String name = UTF8String::fromCString(key);
    KSDKObject** slot = m_objects.find(name);
    KSDKObject* previous = slot ? *slot : nullptr;
    if (previous == object) return kSDKSuccess;
    if (object) {
        object->addRef();
        if (slot)
            *slot = object;
        else
            m_objects.put(name, object);
    } else if (slot) {
        m_objects.remove(name);
    }
    if (previous) previous->release();
    return kSDKSuccess;
}

KSDKObject* Metadata::getObject(const char* key) const {
    KSDKObject* const* slot =
        const_cast<kernel::HashTable<UTF8String, KSDKObject*>&>(m_objects).find(UTF8String::fromCString(key));
    if (slot == nullptr || *slot == nullptr) return nullptr;
    (*slot)->addRef();
    return *slot;
}

}  // namespace mediasdk
