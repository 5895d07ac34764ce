#include "vm/core/MultinameTable.h"

#include <new>

#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint32_t kFirstStep = 7;

uint32_t probeStart(const String* name, uint32_t mask) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(name) >> 3) & 0x0FFFFFFF) & mask;
}

uintptr_t apiBits(int32_t apiVersion) { return static_cast<uintptr_t>(static_cast<uint32_t>(apiVersion)) << 1; }

// Same namespace object, or the same public URI seen from an API version at or above the one
// that defined the entry; other kinds match only themselves.
bool entryMatches(const MultinameQuads::Quad& q, const String* name, const Namespace* ns) {
    if (q.name != name) return false;
    if (q.ns == ns) return true;
    if (ns == nullptr || q.ns == nullptr) return false;
    return q.ns->uriAndKind() == ns->uriAndKind() && ns->kind() == NamespaceKind::Public &&
           apiBits(ns->apiVersion()) >= (q.apiAndMulti & ~MultinameTable::kMultiNamespace);
}

bool matchesAnyMember(const MultinameQuads::Quad& q, const String* name, const NamespaceSet* set) {
    for (uint32_t i = 0; i < set->count(); ++i) {
        if (entryMatches(q, name, set->nsAt(i))) return true;
    }
    return false;
}

}  // namespace

const MultinameQuads::Quad MultinameTable::kNotFoundEntry = {nullptr, nullptr, 0, 0};
const MultinameQuads::Quad MultinameTable::kAmbiguousEntry = {nullptr, nullptr, kAmbiguous, 0};

MultinameQuads* MultinameQuads::create(zvm::GC* gc, uint32_t capacity, bool referenceValues) {
    if (capacity > (uint32_t{1} << 26)) zvm::GCHeap::signalObjectTooLarge();
    size_t bytes = sizeof(MultinameQuads) + sizeof(Quad) * (capacity - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) MultinameQuads(capacity, referenceValues);
}

MultinameQuads::~MultinameQuads() { releaseEntries(); }

void MultinameQuads::releaseEntries() {
    for (uint32_t i = 0; i < m_capacity; ++i) {
        zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_quads[i].name));
        zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_quads[i].ns));
        m_quads[i].value = 0;
    }
}

bool MultinameQuads::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    for (uint32_t i = 0; i < m_capacity; ++i) {
        const Quad& q = m_quads[i];
        if (q.name == nullptr) continue;
        gc->markItem(q.name);
        gc->markItem(q.ns);
        // Binding words are small tagged numbers: offered as possible references only.
        if (m_referenceValues) {
            gc->markItem(reinterpret_cast<const void*>(q.value));
        } else {
            gc->markIfHeapPointer(q.value, false);
        }
    }
    return false;
}

MultinameQuads* MultinameTable::makeQuads(zvm::GC* gc, int32_t capacity, bool referenceValues) {
    if (capacity <= 0) return nullptr;
    return MultinameQuads::create(gc, NumberUtils::nextPowerOfTwo(capacity), referenceValues);
}

MultinameTable::MultinameTable(MultinameQuads* quads, bool referenceValues)
    : m_size(0), m_numQuads(quads != nullptr ? quads->capacity() : 0), m_referenceValues(referenceValues) {
    m_quads = quads;
}

uint32_t MultinameTable::findSlot(const String* name, const Namespace* ns) const {
    const Quad* q = m_quads->quads();
    uint32_t mask = m_numQuads - 1;
    uint32_t i = probeStart(name, mask);
    for (uint32_t step = kFirstStep; q[i].name != nullptr && !entryMatches(q[i], name, ns); ++step) {
        i = (i + step) & mask;
    }
    return i;
}

uintptr_t MultinameTable::getWord(const String* name, const Namespace* ns) const {
    if (name == nullptr || m_numQuads == 0) return 0;
    return m_quads->quads()[findSlot(name, ns)].value;
}

const MultinameQuads::Quad* MultinameTable::getForSet(const String* name, const NamespaceSet* set) const {
    if (name == nullptr || set == nullptr || set->count() == 0 || m_numQuads == 0) return &kNotFoundEntry;
    const Quad* q = m_quads->quads();
    uint32_t mask = m_numQuads - 1;
    uint32_t i = probeStart(name, mask);
    uint32_t step = kFirstStep;
    for (; q[i].name != nullptr; i = (i + step++) & mask) {
        if (q[i].name == name && matchesAnyMember(q[i], name, set)) break;
    }
    if (q[i].name == nullptr) return &kNotFoundEntry;
    const Quad* found = &q[i];
    if ((found->apiAndMulti & kMultiNamespace) == 0) return found;
    // The name lives under several URIs: any other member's entry with another value is a clash.
    for (i = (i + step++) & mask; q[i].name != nullptr; i = (i + step++) & mask) {
        if (q[i].name == name && q[i].value != found->value && matchesAnyMember(q[i], name, set)) {
            return &kAmbiguousEntry;
        }
    }
    return found;
}

uintptr_t MultinameTable::getMultiWord(const Multiname& name, Namespace** foundNs) const {
    *foundNs = nullptr;
    if (name.hasNamespaceSet()) {
        const Quad* q = getForSet(name.name(), name.namespaceSet());
        *foundNs = q->ns;
        return q->value;
    }
    if (name.name() == nullptr || m_numQuads == 0) return 0;
    const Quad& q = m_quads->quads()[findSlot(name.name(), name.getNamespace(0))];
    *foundNs = q.ns;
    return q.value;
}

uintptr_t MultinameTable::getByNameWord(const String* name, Namespace** foundNs) const {
    *foundNs = nullptr;
    if (name == nullptr) return 0;
    for (uint32_t i = 0; i < m_numQuads; ++i) {
        const Quad& q = m_quads->quads()[i];
        if (q.name == name) {
            *foundNs = q.ns;
            return q.value;
        }
    }
    return 0;
}

uint32_t MultinameTable::nextIndex(uint32_t i) const {
    for (; i < m_numQuads; ++i) {
        if (m_quads->quads()[i].name != nullptr) return i + 1;
    }
    return 0;
}

void MultinameTable::grow() {
    zvm::GC* gc = zvm::GC::GetGC(this);
    uint32_t capacity = m_numQuads == 0 ? 2 : m_numQuads * 2;
    MultinameQuads* fresh = MultinameQuads::create(gc, capacity, m_referenceValues);
    MultinameQuads* old = m_quads;
    if (old != nullptr) {
        uint32_t mask = capacity - 1;
        Quad* to = fresh->quads();
        for (uint32_t k = 0; k < m_numQuads; ++k) {
            const Quad& q = old->quads()[k];
            if (q.name == nullptr) continue;
            uint32_t i = probeStart(q.name, mask);
            for (uint32_t step = kFirstStep; to[i].name != nullptr; ++step) i = (i + step) & mask;
            zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&to[i].name), q.name);
            zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&to[i].ns), q.ns);
            if (m_referenceValues) {
                zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&to[i].value), reinterpret_cast<void*>(q.value));
            } else {
                to[i].value = q.value;
            }
            to[i].apiAndMulti = q.apiAndMulti;
        }
    }
    m_quads = fresh;
    m_numQuads = capacity;
    if (old != nullptr) {
        old->releaseEntries();
        gc->free(old);
    }
}

MultinameTable::Added MultinameTable::addWord(String* name, Namespace* ns, uintptr_t value) {
    // A null name marks an empty entry: it cannot be a key.
    if (name == nullptr) zvm::GCHeap::signalInconsistentHeapState("multiname table key without a name");
    if (5 * m_size + 5 >= 4 * m_numQuads) grow();
    Quad* q = m_quads->quads();
    uint32_t mask = m_numQuads - 1;
    uint32_t i = probeStart(name, mask);
    uintptr_t multi = 0;
    for (uint32_t step = kFirstStep; q[i].name != nullptr; i = (i + step++) & mask) {
        if (entryMatches(q[i], name, ns)) break;
        if (q[i].name == name && (ns == nullptr || q[i].ns == nullptr || q[i].ns->uriAndKind() != ns->uriAndKind())) {
            q[i].apiAndMulti |= kMultiNamespace;
            multi = kMultiNamespace;
        }
    }
    Quad& entry = q[i];
    if (entry.name == nullptr) {
        ++m_size;
        zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&entry.name), name);
        zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&entry.ns), ns);
        entry.apiAndMulti = apiBits(kUnversionedApi) | multi;
    } else {
        entry.apiAndMulti |= multi;
    }
    if (m_referenceValues) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&entry.value), reinterpret_cast<void*>(value));
    } else {
        entry.value = value;
    }
    uintptr_t previous = entry.apiAndMulti & ~kMultiNamespace;
    if (ns != nullptr && apiBits(ns->apiVersion()) < previous) {
        entry.apiAndMulti = apiBits(ns->apiVersion()) | (entry.apiAndMulti & kMultiNamespace);
    }
    return {&entry.apiAndMulti, previous};
}
