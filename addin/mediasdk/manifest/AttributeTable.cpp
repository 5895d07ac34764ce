#include "mediasdk/manifest/AttributeTable.h"

#include <new>

#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

namespace {
constexpr uint32_t kInitialSlotsLog2 = 3;
}

AttributeTable* AttributeTable::create() {
    auto* table = new (std::nothrow) AttributeTable();
    if (table != nullptr && !table->m_table.init(kInitialSlotsLog2, IdHashTable::kStringEntrySize)) {
        delete table;
        return nullptr;
    }
    return table;
}

AttributeTable::~AttributeTable() {
    m_table.freeStrings();
    m_table.destroy();
}

void AttributeTable::addRef() { kernel::atomicIncrement(&m_references); }

void AttributeTable::release() {
    if (kernel::atomicDecrement(&m_references) == 0) delete this;
}

bool AttributeTable::put(const kernel::UTF8String& key, const kernel::UTF8String& value) {
    return m_table.putString(key, value) != nullptr;
}

const kernel::UTF8String* AttributeTable::get(const char* key) const {
    return m_table.getString(kernel::UTF8String::fromCString(key));
}

const kernel::UTF8String* AttributeTable::keyAt(uint32_t index) const {
    const uint8_t* entry = m_table.entryAt(int32_t(index));
    return entry != nullptr ? IdHashTable::entryKey(entry) : nullptr;
}

const kernel::UTF8String* AttributeTable::valueAt(uint32_t index) const {
    const uint8_t* entry = m_table.entryAt(int32_t(index));
    return entry != nullptr ? IdHashTable::entryValue(entry) : nullptr;
}

}  // namespace mediasdk
