#include "core/testing/TestString16Heap.h"

TestString16Heap::TestString16Heap() : m_empty(ZorvelString16::NewUnits(&m_gc, u"", 0, false)) {}

TestString16Heap::~TestString16Heap() = default;

ZorvelString16* TestString16Heap::InternString16(ZorvelString16* s) {
    const std::u16string text(s->GetBuffer(), static_cast<size_t>(s->length()));
    auto [it, fresh] = m_interned.emplace(text, s);
    (void)fresh;
    return it->second;
}
