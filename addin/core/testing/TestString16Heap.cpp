#include "core/testing/TestString16Heap.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vm/memory/GCHeap.h"

namespace {
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

ZorvelString16* AsString(const void* key) { return static_cast<ZorvelString16*>(const_cast<void*>(key)); }
}  // namespace

uint32_t TestString16Heap::CollectorModeFromEnvironment() {
    const char* mode = std::getenv("QUENTH_ADDIN_GC");
    return mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy : zvm::GCConfig::kIncremental;
}

TestString16Heap::TestString16Heap(uint32_t mode) {
    if (zvm::GCHeap::instance() == nullptr) {
        zvm::GCHeap::init(zvm::GCHeapConfig());
        m_ownsPageHeap = true;
    }
    zvm::GCConfig config;
    config.mode = mode;
    m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
    m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
    m_root = std::make_unique<Root>(*this);
    m_empty = ZorvelString16::NewUnits(m_gc.get(), u"", 0, false);
}

TestString16Heap::~TestString16Heap() {
    m_root.reset();
    m_interned.RemoveAll();
    m_empty = nullptr;
    m_scope.reset();
    m_gc.reset();
    if (m_ownsPageHeap) zvm::GCHeap::destroy();
}

ZorvelString16* TestString16Heap::InternString16(ZorvelString16* s) {
    // Flat before the table hashes it: no allocation (and so no collection) inside the table.
    s->GetBuffer();
    void* existing = nullptr;
    if (m_interned.Lookup(s, &existing)) return static_cast<ZorvelString16*>(existing);
    m_interned.Insert(s, s);
    return s;
}

bool TestString16Heap::Root::trace(zvm::GC* gc, size_t) {
    gc->markItem(m_heap.m_empty);
    m_heap.m_interned.ForEach([](void* value, void* user) { static_cast<zvm::GC*>(user)->markItem(value); }, gc);
    return false;
}

TestString16Heap::InternTable::~InternTable() { ReleaseAll(); }

uint64_t TestString16Heap::InternTable::Hash(const void* key) const {
    ZorvelString16* s = AsString(key);
    const char16_t* units = s->GetBuffer();
    uint64_t hash = kFnvOffset;
    for (int32_t i = 0; i < s->length(); ++i) hash = (hash ^ units[i]) * kFnvPrime;
    return hash;
}

bool TestString16Heap::InternTable::Equals(const void* a, const void* b) const {
    ZorvelString16* x = AsString(a);
    ZorvelString16* y = AsString(b);
    return x->length() == y->length() &&
           std::memcmp(x->GetBuffer(), y->GetBuffer(), sizeof(char16_t) * static_cast<size_t>(x->length())) == 0;
}
